#!/usr/bin/env bash
# Compiling one large D file: 5,000 states and 20,000 new strings into a dialogue and
# a string table; and twice that, to show that no phase grows faster than the input.
# The limit is reading the D file and writing the table and dialogue bytes.
set -eu
source "$BENCH/lib.sh"
mkdir -p "$WORK"
cd "$WORK"
mkdir -p ids out
printf 'IDS V1.0\n0x400F Global(S:Name*,S:Area*,I:Value*)\n0x401E NumTimesTalkedTo(I:Num*)\n' > ids/TRIGGER.IDS
printf 'IDS V1.0\n30 SetGlobal(S:Name*,S:Area*,I:Value*)\n' > ids/ACTION.IDS
for states in 5000 10000; do
  awk -v states=$states -f "$BENCH/d_gen.awk" > bench$states.d
  "$ORVEX" --nogame --search ids --out out --tlkout out/dialog.tlk bench$states.d > out/log.txt 2>&1
  grep -q "BENCHDLG.DLG\] saved" out/log.txt || { echo "d.sh: compilation failed"; tail -5 out/log.txt; exit 1; }
  cat bench$states.d out/BENCHDLG.DLG out/dialog.tlk > copy.bin
  limit=$(median_seconds 3 sh -c "cat bench$states.d > /dev/null; cp copy.bin copy2.bin")
  t=$(median_seconds 3 "$ORVEX" --nogame --search ids --out out --tlkout out/dialog.tlk bench$states.d)
  report "compile D: $states states, $((states * 4)) strings" "$t" "$limit" "-"
done
