#!/usr/bin/env python3
"""Writes the game and the mods of the copy-action benchmarks.

copy_make_game.py DIR plain|compressed SCRIPT.BCS IDS_DIR
  DIR/chitin.key, DIR/data/items*.bif with 2,000 items (plain BIFF or BIFC archives),
  DIR/data/scripts.bif with 500 copies of SCRIPT.BCS and the symbol tables of
  IDS_DIR, DIR/dialog.tlk, an empty DIR/override, and the mods:
    copy.tp2    one component of 2,000 COPY_EXISTING into override, each with a
                READ_LONG, two WRITE_LONGs and a SAY of a new string;
    extend.tp2  one EXTEND_BOTTOM_REGEXP of bench/add.baf onto the 500 scripts;
    patch.tp2   one COPY of a 2,000-line script with APPLY_BCS_PATCH of 100 hunks
                (and patch4.tp2: four times the lines and the hunks);
  DIR/extracted/ with the items' bytes as files, for the limit runs.
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import resources_make_game as rmg  # noqa: E402

ITEMS = 2000
SCRIPTS = 500
ITEM_ARCHIVES = 4
ITEM_SIZE = 6000


def locator(file_index, archive_index):
    return file_index | (archive_index << 20)


def item(rng, n):
    body = bytearray(rmg.payload(rng, ITEM_SIZE))
    body[0:8] = b"ITM V1  "
    body[0x34:0x38] = n.to_bytes(4, "little")
    return bytes(body)


def script_text(lines, hunks, changed):
    """A BAF-like text of `lines` lines; with `changed`, every hunk's line differs."""
    step = lines // hunks
    out = []
    for i in range(lines):
        mark = "changed" if changed and i % step == step // 2 else "line"
        out.append("  SmallWait(%d) // %s %d\n" % (i, mark, i))
    return "".join(out)


def patch_text(lines, hunks, context=3):
    step = lines // hunks
    out = []
    for h in range(hunks):
        at = h * step + step // 2  # 0-based line that changes
        first = at - context
        out.append("@@ -%d,%d +%d,%d @@\n" % (first + 1, 2 * context + 1, first + 1, 2 * context + 1))
        for i in range(first, at + context + 1):
            if i == at:
                out.append("-  SmallWait(%d) // line %d\n" % (i, i))
                out.append("+  SmallWait(%d) // changed %d\n" % (i, i))
            else:
                out.append("   SmallWait(%d) // line %d\n" % (i, i))
    return "".join(out)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def main():
    out, mode, script_path = sys.argv[1], sys.argv[2], sys.argv[3]
    ids_dir = sys.argv[4]
    rng = random.Random(5)
    resources, archives = [], []
    per_archive = ITEMS // ITEM_ARCHIVES
    for a in range(ITEM_ARCHIVES):
        files = []
        for i in range(per_archive):
            n = a * per_archive + i
            body = item(rng, n)
            files.append((body, 1005))
            resources.append((b"I%04d" % n, 1005, locator(i, a)))
            write(os.path.join(out, "extracted", "I%04d.ITM" % n), body)
        plain = rmg.biff(files, [])
        data = rmg.bifc(plain, 65536) if mode == "compressed" else plain
        name = "data\\items%d.bif" % a
        write(os.path.join(out, "data", "items%d.bif" % a), data)
        archives.append((name.encode(), len(data)))
    with open(script_path, "rb") as f:
        script = f.read()
    files = [(script, 1007)] * SCRIPTS
    for s in range(SCRIPTS):
        resources.append((b"SCR%04d" % s, 1007, locator(s, ITEM_ARCHIVES)))
    for k, name in enumerate(sorted(os.listdir(ids_dir))):
        with open(os.path.join(ids_dir, name), "rb") as f:
            files.append((f.read(), 1008))
        resources.append((os.path.splitext(name)[0].upper().encode(), 1008, locator(SCRIPTS + k, ITEM_ARCHIVES)))
    scripts = rmg.biff(files, [])
    write(os.path.join(out, "data", "scripts.bif"), scripts)
    archives.append((b"data\\scripts.bif", len(scripts)))
    write(os.path.join(out, "chitin.key"), rmg.key(archives, resources))
    write(os.path.join(out, "dialog.tlk"), rmg.tlk([(b"", rmg.text(rng, 8).encode()) for _ in range(1000)]))
    os.makedirs(os.path.join(out, "override"), exist_ok=True)

    copy = ["BACKUP ~bench/copy~\nAUTHOR ~bench~\nBEGIN ~2,000 copies~\n"]
    for n in range(ITEMS):
        copy.append("COPY_EXISTING ~I%04d.ITM~ ~override~\n  READ_LONG 0x34 price\n"
                    "  WRITE_LONG 0x34 (~%%price%%~ + 1)\n  WRITE_LONG 0x4c 7\n"
                    "  SAY NAME1 ~Bench item number %d~\n" % (n, n))
    write(os.path.join(out, "copy.tp2"), "".join(copy))
    write(os.path.join(out, "extend.tp2"),
          "BACKUP ~bench/extend~\nAUTHOR ~bench~\nBEGIN ~500 scripts~\n"
          "EXTEND_BOTTOM_REGEXP ~SCR~ ~bench/add.baf~\n")
    write(os.path.join(out, "bench", "add.baf"),
          "IF\n  Global(\"BenchAdded\",\"GLOBAL\",0)\nTHEN\n  RESPONSE #100\n"
          "    SetGlobal(\"BenchAdded\",\"GLOBAL\",1)\n    SmallWait(2)\nEND\n")
    for name, lines, hunks in (("patch", 2000, 100), ("patch4", 8000, 400)):
        write(os.path.join(out, "bench", name + ".baf"), script_text(lines, hunks, False))
        write(os.path.join(out, "bench", name + ".patch"), patch_text(lines, hunks))
        write(os.path.join(out, "bench", name + ".expected"), script_text(lines, hunks, True))
        write(os.path.join(out, name + ".tp2"),
              "BACKUP ~bench/%s~\nAUTHOR ~bench~\nBEGIN ~patch~\n"
              "COPY ~bench/%s.baf~ ~override/%s.baf~\n  APPLY_BCS_PATCH ~bench/%s.patch~\n"
              % (name, name, name, name))
    for d in ("copy", "extend", "patch", "patch4"):
        os.makedirs(os.path.join(out, "bench", d), exist_ok=True)


if __name__ == "__main__":
    main()
