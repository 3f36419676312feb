#!/usr/bin/env python3
"""Writes a game folder for the script benchmark: an empty CHITIN.KEY, a DIALOG.TLK,
the IDS files of a fixture set in override/, and COUNT compiled scripts (BCS text) of
realistic size in bcs/, built from the triggers and actions those IDS files declare.
Usage: scripts_gen.py GAME_DIR IDS_DIR COUNT"""
import os
import random
import shutil
import struct
import sys

game, ids_dir, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(4242)
os.makedirs(os.path.join(game, "override"), exist_ok=True)
os.makedirs(os.path.join(game, "bcs"), exist_ok=True)
with open(os.path.join(game, "chitin.key"), "wb") as f:
    f.write(b"KEY V1  " + struct.pack("<IIII", 0, 0, 24, 24))
texts = [b"", b"Hello there.", b"Go away!", b"A long sword"]
with open(os.path.join(game, "dialog.tlk"), "wb") as f:
    offset = 18 + 26 * len(texts)
    f.write(b"TLK V1  " + struct.pack("<HII", 0, len(texts), offset))
    pos = 0
    for t in texts:
        f.write(struct.pack("<H8sIIII", 1, b"", 0, 0, pos, len(t)))
        pos += len(t)
    for t in texts:
        f.write(t)
for name in os.listdir(ids_dir):
    shutil.copy(os.path.join(ids_dir, name), os.path.join(game, "override", name))

OBJECTS = [1, 16, 21, 22, 26, 46]
NAMES = ["Imoen", "Jaheira", "Khalid", "Minsc", "Dynaheir"]
VARS = ["GLOBALchapter", "LOCALStalked", "AR0602visited", "GLOBALquest_state"]


def ob(kind=None):
    nums = [0] * 12
    name = ""
    kind = kind or rng.choice(["empty", "object", "nested", "spec", "name"])
    if kind == "object":
        nums[7] = rng.choice(OBJECTS)
    elif kind == "nested":
        nums[7], nums[8] = 1, rng.choice([26, 46, 17])
    elif kind == "spec":
        nums[0], nums[3] = 255, rng.choice([1, 2, 3])
    elif kind == "name":
        name = rng.choice(NAMES)
    return "OB\n" + "".join(f"{n} " for n in nums) + f'"{name}"OB\n'


EMPTY = "OB\n0 0 0 0 0 0 0 0 0 0 0 0 \"\"OB\n"


def trigger():
    neg = rng.choice([0, 0, 0, 1])
    kind = rng.randrange(7)
    if kind == 0:
        return f'TR\n16399 {rng.randrange(5)} {neg} 0 0 "{rng.choice(VARS)}" "" {EMPTY}TR\n'
    if kind == 1:
        return f'TR\n16412 0 {neg} 0 0 "" "" {ob()}TR\n'
    if kind == 2:
        return f'TR\n16481 0 {neg} 0 0 "SWORD{rng.randrange(9)}" "" {ob("object")}TR\n'
    if kind == 3:
        return f'TR\n16419 0 0 0 0 "" "" {EMPTY}TR\n'
    if kind == 4:
        return f'TR\n16397 0 {neg} 0 0 "" "" {ob("name")}TR\n'
    if kind == 5:
        return f'TR\n16451 0 {neg} 0 0 "" "" {ob("nested")}TR\n'
    return f'TR\n7 {rng.randrange(200)} {neg} 0 0 "" "" {ob()}TR\n'


def action():
    kind = rng.randrange(8)
    actor = ob("name") if rng.randrange(6) == 0 else EMPTY
    if kind == 0:
        return f'AC\n30{actor}{EMPTY}{EMPTY}{rng.randrange(9)} 0 0 0 0"{rng.choice(VARS)}" "" AC\n'
    if kind == 1:
        return f'AC\n3{actor}{ob()}{EMPTY}0 0 0 0 0"" "" AC\n'
    if kind == 2:
        return f'AC\n151{actor}{ob("object")}{EMPTY}{rng.randrange(4)} 0 0 0 0"" "" AC\n'
    if kind == 3:
        return f'AC\n7{actor}{EMPTY}{EMPTY}{rng.randrange(16)} {rng.randrange(3000)} {rng.randrange(3000)} 0 0"OGRE0{rng.randrange(9)}" "" AC\n'
    if kind == 4:
        return f'AC\n83{actor}{EMPTY}{EMPTY}{rng.randrange(30)} 0 0 0 0"" "" AC\n'
    if kind == 5:
        return f'AC\n15{actor}{ob("object")}{EMPTY}0 0 0 0 0"SWORD{rng.randrange(9)}" "" AC\n'
    if kind == 6:
        return f'AC\n31{actor}{ob()}{EMPTY}{rng.choice([2101, 2103, 1101, 1105])} 0 0 0 0"" "" AC\n'
    return f'AC\n85{actor}{EMPTY}{EMPTY}0 0 0 0 0"" "" AC\n'


def block():
    triggers = "".join(trigger() for _ in range(rng.randrange(1, 5)))
    responses = ""
    for _ in range(rng.choice([1, 1, 1, 2])):
        actions = "".join(action() for _ in range(rng.randrange(1, 6)))
        responses += f"RE\n{rng.choice([100, 50, 40])}{actions}RE\n"
    return f"CR\nCO\n{triggers}CO\nRS\n{responses}RS\nCR\n"


for i in range(count):
    blocks = "".join(block() for _ in range(rng.randrange(2, 25)))
    with open(os.path.join(game, "bcs", f"SCR{i:05d}.BCS"), "w") as f:
        f.write(f"SC\n{blocks}SC\n")
