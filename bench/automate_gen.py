#!/usr/bin/env python3
"""Writes a folder of synthetic items for the --automate benchmark.

automate_gen.py DIR COUNT STRINGS
  DIR with COUNT items (.itm) of realistic size: the 0x72-byte header, one to three
  abilities and two to eight effects, some of them display-string effects. Their
  names and descriptions are string indices below STRINGS, about a third of them
  above the --automate default minimum of 62169.
"""
import os
import random
import struct
import sys


def index(rng, strings):
    return rng.randrange(62170, strings) if rng.random() < 0.35 else rng.randrange(1, 62170)


def item(rng, strings):
    abilities = rng.randrange(1, 4)
    effects = rng.randrange(2, 9)
    ability_offset = 0x72
    effect_offset = ability_offset + 56 * abilities
    header = bytearray(0x72)
    header[0:8] = b"ITM V1  "
    for field in (8, 12, 80, 84):
        struct.pack_into("<i", header, field, index(rng, strings))
    struct.pack_into("<iHiH", header, 0x64, ability_offset, abilities, effect_offset, 0)
    body = bytearray(56 * abilities)
    blocks = bytearray()
    for _ in range(effects):
        opcode = 139 if rng.random() < 0.2 else rng.randrange(0, 320)
        param1 = index(rng, strings) if opcode == 139 else rng.randrange(0, 10)
        blocks += struct.pack("<HBBii", opcode, 1, 0, param1, 0) + bytes(36)
    return bytes(header + body + blocks)


def main():
    folder, count, strings = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(5)
    os.makedirs(folder, exist_ok=True)
    for n in range(count):
        with open(os.path.join(folder, "it%05d.itm" % n), "wb") as f:
            f.write(item(rng, strings))


main()
