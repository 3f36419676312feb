#!/usr/bin/env python3
"""Writes a synthetic game for the resource benchmarks.

resources_make_game.py DIR RESOURCES ARCHIVES ENTRIES [COMPRESSED [TYPES [ORDER]]]
  DIR/chitin.key listing RESOURCES resources spread over ARCHIVES archives in
  DIR/data (COMPRESSED: "alternate", the default, compresses every second archive,
  with block sizes from 8 KB to 1 MB; "none" none; "all" every one, in 8 KB blocks),
  DIR/dialog.tlk and DIR/dialogf.tlk with ENTRIES entries each (about 10 MB for
  80,000 entries). TYPES (default "mixed") may name one type, ITM say, for every
  resource that is no tileset. ORDER "shuffled" lists the resources in the index in
  random order instead of the archives' order.

resources_make_game.py --folder DIR FILES
  DIR with FILES loose resource files (.ITM, .CRE, .SPL, .TIS) for --make-biff.
"""
import os
import random
import struct
import sys
import zlib

TYPES = [("ITM", 1005), ("CRE", 1009), ("SPL", 1006), ("BCS", 1007), ("DLG", 1011), ("ARE", 1010)]
WORDS = ("the of and to in is you that it he was for on are as with his they at be this have "
         "from or one had by word but not what all were we when your can said there use an each "
         "which she do how their if will up other about out many then them these so some her "
         "would make like him into time has look two more write go see number no way could people").split()


def text(rng, words):
    return " ".join(rng.choice(WORDS) for _ in range(words)).capitalize() + "."


def payload(rng, size):
    # Game data compresses moderately: repeated structure with varying numbers.
    chunk = bytes(rng.randrange(256) for _ in range(64)) + b"\0" * 64
    return (chunk * (size // len(chunk) + 1))[:size]


def biff(files, tilesets):
    out = [b"BIFFV1  ", struct.pack("<iii", len(files), len(tilesets), 20)]
    data = 20 + 16 * len(files) + 20 * len(tilesets)
    for body, code in files:
        out.append(struct.pack("<iiiHH", 1, data, len(body), code, 0))
        data += len(body)
    for body, count in tilesets:
        out.append(struct.pack("<iiiiHH", 1, data, count, 5120, 1003, 0))
        data += len(body)
    out += [body for body, _ in files] + [body for body, _ in tilesets]
    return b"".join(out)


def bifc(plain, block):
    out = [b"BIFCV1.0", struct.pack("<i", len(plain))]
    for at in range(0, len(plain), block):
        piece = plain[at:at + block]
        packed = zlib.compress(piece, 6)
        out += [struct.pack("<ii", len(piece), len(packed)), packed]
    return b"".join(out)


def key(archives, resources):
    resource_offset = 24
    archive_offset = resource_offset + 14 * len(resources)
    names_offset = archive_offset + 12 * len(archives)
    out = [b"KEY V1  ", struct.pack("<iiii", len(archives), len(resources), archive_offset, resource_offset)]
    for name, code, locator in resources:
        out.append(name.ljust(8, b"\0") + struct.pack("<HI", code, locator))
    at = names_offset
    for name, length in archives:
        out.append(struct.pack("<iiHH", length, at, len(name) + 1, 1))
        at += len(name) + 1
    out += [name + b"\0" for name, _ in archives]
    return b"".join(out)


def tlk(entries):
    out = [b"TLK V1  ", struct.pack("<Hii", 0, len(entries), 18 + 26 * len(entries))]
    at = 0
    for sound, body in entries:
        out.append(struct.pack("<H", 7) + sound.ljust(8, b"\0") + struct.pack("<iiii", 0, 0, at, len(body)))
        at += len(body)
    out += [body for _, body in entries]
    return b"".join(out)


def compressed_block(kind, a, blocks):
    """The block size archive a is compressed with, or None for a plain one."""
    if kind == "none":
        return None
    if kind == "all":
        return 8192
    return blocks[(a // 2) % len(blocks)] if a % 2 else None


def make_game(root, resources, archives, entries, compressed="alternate", types="mixed",
              order="archives"):
    rng = random.Random(139)
    kinds = TYPES if types == "mixed" else [t for t in TYPES if t[0] == types]
    os.makedirs(os.path.join(root, "data"), exist_ok=True)
    per_archive = resources // archives
    key_archives, key_resources = [], []
    blocks = [8192, 16384, 65536, 262144, 1048576]
    for a in range(archives):
        files, tilesets = [], []
        for i in range(per_archive):
            n = a * per_archive + i
            if i % 50 == 49:
                tilesets.append((payload(rng, 5120 * rng.randrange(1, 8)), 0))
                tilesets[-1] = (tilesets[-1][0], len(tilesets[-1][0]) // 5120)
                key_resources.append((b"T%07d" % n, 1003, (len(tilesets) << 14) | (a << 20)))
            else:
                ext, code = kinds[n % len(kinds)]
                files.append((payload(rng, rng.randrange(200, 6000)), code))
                key_resources.append((b"R%07d" % n, code, (len(files) - 1) | (a << 20)))
        plain = biff(files, tilesets)
        block = compressed_block(compressed, a, blocks)
        body = bifc(plain, block) if block else plain
        name = "data/ARCH%03d.BIF" % a
        with open(os.path.join(root, name), "wb") as f:
            f.write(body)
        key_archives.append((("data\\arch%03d.bif" % a).encode(), len(body)))
    if order == "shuffled":
        rng.shuffle(key_resources)
    with open(os.path.join(root, "chitin.key"), "wb") as f:
        f.write(key(key_archives, key_resources))
    male = [(b"SND%05d" % (i % 99999) if i % 7 == 0 else b"", text(rng, rng.randrange(6, 40)).encode())
            for i in range(entries)]
    with open(os.path.join(root, "dialog.tlk"), "wb") as f:
        f.write(tlk(male))
    with open(os.path.join(root, "dialogf.tlk"), "wb") as f:
        f.write(tlk([(s, b"F " + t) for s, t in male]))


def make_folder(root, count):
    rng = random.Random(2)
    os.makedirs(root, exist_ok=True)
    for i in range(count):
        ext = ["ITM", "CRE", "SPL", "TIS"][i % 4]
        size = 5120 * rng.randrange(1, 4) if ext == "TIS" else rng.randrange(200, 9000)
        with open(os.path.join(root, "F%05d.%s" % (i, ext)), "wb") as f:
            f.write(payload(rng, size))


if __name__ == "__main__":
    if sys.argv[1] == "--folder":
        make_folder(sys.argv[2], int(sys.argv[3]))
    else:
        make_game(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), *sys.argv[5:8])
