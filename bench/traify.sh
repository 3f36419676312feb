#!/usr/bin/env bash
# --traify of the dialogue benchmark's D file: 5,000 states and 20,000 texts, then
# twice that, to show that the time grows with the file and not with the square of
# its texts. The limit is reading the D file and writing the D and TRA bytes.
set -eu
source "$BENCH/lib.sh"
mkdir -p "$WORK"
cd "$WORK"
runs=5
# The symbols the file's triggers and actions use, so that they are checked as usual.
mkdir -p ids
printf 'IDS V1.0\n0x400F Global(S:Name*,S:Area*,I:Value*)\n0x401E NumTimesTalkedTo(I:Num*)\n' > ids/TRIGGER.IDS
printf 'IDS V1.0\n30 SetGlobal(S:Name*,S:Area*,I:Value*)\n' > ids/ACTION.IDS
for states in 5000 10000; do
  awk -v states=$states -f "$BENCH/d_gen.awk" > bench$states.d
  traify() { "$ORVEX" --nogame --search ids --traify bench$states.d --dout out$states.d; }
  traify >/dev/null 2>&1
  grep -q "^@$((states * 4 - 1)) " out$states.TRA || { echo "traify.sh: traify failed"; exit 1; }
  cat out$states.d out$states.TRA > same-bytes.$states
  copy() { cat bench$states.d >/dev/null; cp same-bytes.$states copy.$states; }
  paired_report "traify: $states states, $((states * 4)) texts" "-" $runs traify copy
done
