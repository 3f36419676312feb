#!/usr/bin/env python3
"""Writes the mods of the installer benchmark into a game folder.

install_gen.py DIR MODS COMPONENTS FILES
  DIR/mNN.tp2 for MODS mods, each with COMPONENTS components; component K copies
  the FILES files of DIR/mNN/cK (200 to 6,000 bytes each, names unique to the
  component) into override, where the game already has the first half of them.
"""
import os
import random
import sys


def make_mods(root, mods, components, files):
    rng = random.Random(12)
    os.makedirs(os.path.join(root, "override"), exist_ok=True)
    for m in range(mods):
        name = "m%02d" % m
        os.makedirs(os.path.join(root, name, "backup"), exist_ok=True)
        lines = ["BACKUP ~%s/backup~" % name, "AUTHOR ~bench~"]
        for c in range(components):
            folder = os.path.join(root, name, "c%d" % c)
            os.makedirs(folder, exist_ok=True)
            for f in range(files):
                file = "%sc%df%02d.itm" % (name, c, f)
                places = [folder] + ([os.path.join(root, "override")] if f < files // 2 else [])
                for place in places:
                    body = bytes(rng.randrange(256) for _ in range(64)) * (rng.randrange(200, 6000) // 64)
                    with open(os.path.join(place, file), "wb") as out:
                        out.write(body)
            lines.append("BEGIN ~%s component %d~ COPY ~%s/c%d~ ~override~" % (name, c, name, c))
        with open(os.path.join(root, name + ".tp2"), "w") as out:
            out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    make_mods(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
