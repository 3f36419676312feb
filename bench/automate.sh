#!/usr/bin/env bash
# Automatic TP2 generation: --automate of a folder of 5,000 items against a string
# table of 100,000 entries, the TP2 text written to a file. Limit: reading the items
# and writing as many bytes as the TP2 text (the string table is mapped, not read).
set -eu
source "$BENCH/lib.sh"
mkdir -p "$WORK"
game="$WORK/game"
python3 "$BENCH/resources_make_game.py" "$game" 10 1 100000
python3 "$BENCH/automate_gen.py" "$game/items" 5000 100000
cd "$game"

automate() { "$ORVEX" --automate items --textout "$WORK/items.tp2"; }
automate >/dev/null 2>&1
tp2_bytes=$(wc -c <"$WORK/items.tp2")
echo "automate: 5000 items -> $(grep -c '^COPY' "$WORK/items.tp2") COPY and $(grep -c '^  SAY' "$WORK/items.tp2") SAY lines, $tp2_bytes bytes"
read_and_write() {
  cat items/* >/dev/null
  head -c "$tp2_bytes" /dev/zero >"$WORK/limit.out"
}
report "automate: --automate of 5000 items" "$(median_seconds 5 automate)" \
  "$(median_seconds 5 read_and_write)" "-"
