#!/usr/bin/env python3
"""Synthetic data of the BAF benchmark: an IDS folder, many BAF scripts, and one script
with many distinct literal strings against a large string table.

Usage: baf_gen.py DIR SCRIPTS STRINGS TABLE
  DIR/ids/*.IDS       symbol files with a few hundred triggers and actions
  DIR/scripts/*.baf   SCRIPTS scripts of about 4 KB each
  DIR/strings.baf     STRINGS distinct literal texts, half of them in the table
  DIR/big.tlk         a TLK V1 table of TABLE entries
"""
import os
import random
import struct
import sys

out, script_count, string_count, table_size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(1222)
os.makedirs(f"{out}/ids", exist_ok=True)
os.makedirs(f"{out}/scripts", exist_ok=True)


def write_ids(name, lines):
    with open(f"{out}/ids/{name}.IDS", "w") as f:
        f.write("IDS V1.0\n" + "\n".join(lines) + "\n")


signatures = {
    "trigger": ["O:Object*", "I:Value*", "S:Name*,S:Area*,I:Value*", "O:Object*,I:Spell*Spell",
                "S:Item*,O:Object*", ""],
    "action": ["O:Target*", "I:Time*", "S:Name*,S:Area*,I:Value*", "O:Target*,I:Spell*Spell",
               "S:NewObject*,P:Location*,I:Face*", "O:Object*,I:StrRef*", ""],
}
triggers = [(0x4000 + i, f"Trig{i}", rng.choice(signatures["trigger"])) for i in range(400)]
actions = [(i, f"Act{i}", rng.choice(signatures["action"])) for i in range(1, 450)]
triggers.append((0x4100, "Global", "S:Name*,S:Area*,I:Value*"))
actions.append((30, "SetGlobal", "S:Name*,S:Area*,I:Value*"))
actions.append((600, "DisplayString", "O:Object*,I:StrRef*"))
write_ids("TRIGGER", [f"0x{v:04X} {n}({s})" for v, n, s in triggers])
write_ids("ACTION", [f"{v} {n}({s})" for v, n, s in actions])
objects = [f"Obj{i}" for i in range(1, 120)]
write_ids("OBJECT", [f"{i} {n}" for i, n in enumerate(objects, 1)])
spells = [f"SPELL_{i}" for i in range(1, 300)]
write_ids("SPELL", [f"{1000 + i} {n}" for i, n in enumerate(spells)])
for name, words in [("EA", ["PC", "ALLY", "NEUTRAL", "ENEMY"]), ("GENERAL", ["HUMANOID", "ANIMAL"]),
                    ("RACE", ["HUMAN", "ELF", "DWARF"]), ("CLASS", ["MAGE", "FIGHTER"]),
                    ("SPECIFIC", ["NORMAL"]), ("GENDER", ["MALE", "FEMALE"]), ("ALIGN", ["GOOD", "EVIL"])]:
    write_ids(name, [f"{i} {w}" for i, w in enumerate(words, 1)])


def obj():
    r = rng.random()
    if r < 0.3:
        return rng.choice(objects)
    if r < 0.6:
        return f"{rng.choice(objects)}({rng.choice(objects)})"
    if r < 0.8:
        return "[ENEMY.0.HUMAN]"
    return '"Imoen"'


def args(sig):
    out_args = []
    for p in filter(None, sig.split(",")):
        kind, rest = p.split(":")
        if kind == "O":
            out_args.append(obj())
        elif kind == "S":
            out_args.append(f'"{rng.choice(["Var", "GLOBAL", "AR0602", "SW1H01"])}"')
        elif kind == "P":
            out_args.append(f"[{rng.randint(0, 4000)}.{rng.randint(0, 4000)}]")
        elif rest.endswith("Spell"):
            out_args.append(rng.choice(spells))
        else:
            out_args.append(str(rng.randint(-5, 100)))
    return ",".join(out_args)


def call(entries):
    _, name, sig = rng.choice(entries)
    return f"{name}({args(sig)})"


for k in range(script_count):
    blocks = []
    size = 0
    while size < 4000:
        trig = "\n".join(("  !" if rng.random() < 0.2 else "  ") + call(triggers) for _ in range(rng.randint(1, 4)))
        acts = "\n".join("    " + call(actions) for _ in range(rng.randint(1, 4)))
        block = f"IF\n{trig}\nTHEN\n  RESPONSE #100\n{acts}\nEND\n\n"
        blocks.append(block)
        size += len(block)
    with open(f"{out}/scripts/s{k:04d}.baf", "w") as f:
        f.write("".join(blocks))

texts = [f"Table text number {i}" for i in range(table_size)]
with open(f"{out}/big.tlk", "wb") as f:
    data = b"".join(t.encode() for t in texts)
    header_size = 18 + 26 * len(texts)
    f.write(b"TLK V1  " + struct.pack("<HII", 0, len(texts), header_size))
    offset = 0
    for t in texts:
        b = t.encode()
        f.write(struct.pack("<H8sIIII", 1, b"", 0, 0, offset, len(b)))
        offset += len(b)
    f.write(data)

with open(f"{out}/strings.baf", "w") as f:
    f.write("IF\n  True()\nTHEN\n  RESPONSE #100\n")
    for i in range(string_count):
        text = texts[(i * 7919) % table_size] if i % 2 == 0 else f"New line of dialogue {i}"
        f.write(f"    DisplayString(Obj1,~{text}~)\n")
    f.write("END\n")
with open(f"{out}/ids/TRIGGER.IDS", "a") as f:
    f.write("0x4200 True()\n")
