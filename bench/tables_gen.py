#!/usr/bin/env python3
"""Writes the game and the mods of the game-table benchmarks.

tables_gen.py DIR TABLES ROWS PATCHES
  DIR/chitin.key and DIR/data/tables.bif holding TABLES small 2DA tables T0000.2DA ...
  (40 rows each) and BIG.2DA with ROWS rows of 10 columns; DIR/dialog.tlk; an
  empty DIR/override; the small tables as loose files in DIR/plain and BIG.2DA as
  DIR/big.2da (for the limits);
  DIR/append.tp2 appending one line to each small table, and DIR/set2da.tp2 copying
  BIG.2DA with PATCHES SET_2DA_ENTRY patches spread over its rows and columns.
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import resources_make_game as game  # noqa: E402

CODE_2DA = 1012


def table(rng, rows, columns):
    lines = ["2DA V1.0", "****", "      " + " ".join("COL%d" % c for c in range(columns))]
    for r in range(rows):
        lines.append("ROW%d %s" % (r, " ".join(str(rng.randrange(1000)) for _ in range(columns))))
    return ("\r\n".join(lines) + "\r\n").encode()


def main(root, tables, rows, patches):
    rng = random.Random(14)
    for sub in ("data", "override", "plain", "bench/backup"):
        os.makedirs(os.path.join(root, sub), exist_ok=True)
    files = [("T%04d" % i, table(rng, 40, 8)) for i in range(tables)]
    files.append(("BIG", table(rng, rows, 10)))
    archive = game.biff([(body, CODE_2DA) for _, body in files], [])
    with open(os.path.join(root, "data", "tables.bif"), "wb") as f:
        f.write(archive)
    resources = [(name.encode(), CODE_2DA, i) for i, (name, _) in enumerate(files)]
    with open(os.path.join(root, "chitin.key"), "wb") as f:
        f.write(game.key([(b"data\\tables.bif", len(archive))], resources))
    with open(os.path.join(root, "dialog.tlk"), "wb") as f:
        f.write(game.tlk([(b"", b"text")]))
    for name, body in files[:-1]:
        with open(os.path.join(root, "plain", name + ".2DA"), "wb") as f:
            f.write(body)
    with open(os.path.join(root, "big.2da"), "wb") as f:
        f.write(files[-1][1])
    head = "BACKUP ~bench/backup~\nAUTHOR ~bench~\nBEGIN ~tables~\n"
    with open(os.path.join(root, "append.tp2"), "w") as f:
        f.write(head)
        for name, _ in files[:-1]:
            f.write("APPEND ~%s.2DA~ ~NEWROW 1 2 3 4 5 6 7 8~\n" % name)
    with open(os.path.join(root, "set2da.tp2"), "w") as f:
        f.write(head + "COPY_EXISTING ~BIG.2DA~ ~override~\n")
        for i in range(patches):
            f.write("  SET_2DA_ENTRY %d %d 11 ~v%d~\n" % (rng.randrange(rows), 1 + i % 10, i))


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
