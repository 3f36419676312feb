#!/usr/bin/env bash
# Loading a TRA file of 100,000 German texts in CP1252 into an Enhanced Edition, where
# each text is converted to UTF-8 for its tables, against the same load into an
# original game, where texts stay as they are: the cost of the conversion.
set -eu
source "$BENCH/lib.sh"
mkdir -p "$WORK"
cd "$WORK"
runs=5
python3 - <<'PY'
import os, struct
key = b"KEY V1  " + struct.pack("<4I", 0, 0, 24, 24)
tlk = b"TLK V1  " + struct.pack("<HII", 0, 1, 18 + 26) + struct.pack("<H8sIIII", 7, b"", 0, 0, 0, 4) + b"zero"
for game, table in (("ee", "lang/en_US/dialog.tlk"), ("classic", "dialog.tlk")):
    os.makedirs(os.path.join(game, os.path.dirname(table)), exist_ok=True)
    open(os.path.join(game, "chitin.key"), "wb").write(key)
    open(os.path.join(game, table), "wb").write(tlk)
os.makedirs("german", exist_ok=True)
with open("german/big.tra", "wb") as out:
    for n in range(100000):
        out.write(("@%d = ~Gr\u00fc\u00dfe aus K\u00f6ln, Stra\u00dfe Nummer %d, \u00e4\u00f6\u00fc~\n" % (n, n)).encode("cp1252"))
PY
load_into() { "$ORVEX" --game "$1" german/big.tra; }
load_ee() { load_into ee; }
load_classic() { load_into classic; }
load_ee | grep -q 'has 100000 translation strings' || { echo "enhanced.sh: the TRA file did not load"; exit 1; }
paired_report "enhanced: TRA of 100,000 texts, EE vs original" "1.5" $runs load_ee load_classic
