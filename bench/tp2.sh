#!/usr/bin/env bash
# TP2 parsing: a large synthetic installer script (about 8 MB, 8000 components with
# copies, patches, expressions, loops and ACTION_IF blocks) parsed by a whole run of
# orvex (the parsed file is reported, nothing is installed). The limit is reading
# the same bytes.
set -eu
source "$BENCH/lib.sh"
mkdir -p "$WORK"
cd "$WORK"
python3 "$BENCH/tp2-gen.py" big.tp2 8000
parse=$(median_seconds 5 sh -c "'$ORVEX' --nogame big.tp2 </dev/null")
read_bytes=$(median_seconds 5 sh -c "cat big.tp2 >/dev/null")
report "tp2: parse an 8 MB TP2 file" "$parse" "$read_bytes" 50
