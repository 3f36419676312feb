#!/usr/bin/env bash
# Decompiling compiled scripts: 2,000 synthetic BCS files of realistic size (2 to 24
# blocks each) printed as BAF with comments in one run. Limit: reading the same files
# and writing as many bytes as the BAF output. Two figures: into a fresh folder (as a
# first decompile; every new file name is resolved case-insensitively against the
# folder) and over the BAF files of a previous run.
set -eu
source "$BENCH/lib.sh"
mkdir -p "$WORK"
python3 "$BENCH/scripts_gen.py" "$WORK/game" "$BENCH/../tests/data/ids/bg" 2000
cd "$WORK/game"

fresh() {
  out=$(mktemp -d -p "$WORK" out.XXXXXX)
  "$ORVEX" --out "$out" --log "$WORK/run.log" bcs/*.BCS
}
again() { "$ORVEX" --out "$WORK/again" --log "$WORK/run.log" bcs/*.BCS; }
fresh >/dev/null 2>&1
baf_bytes=$(cat "$out"/*.BAF | wc -c)
bcs_bytes=$(cat bcs/*.BCS | wc -c)
failures=$(grep -c "^ERROR" "$WORK/run.log" || true)
parses=$(grep -c "^\[TRIGGER.IDS\] parsed" "$WORK/run.log" || true)
echo "scripts: $bcs_bytes BCS bytes -> $baf_bytes BAF bytes, $failures errors, TRIGGER.IDS parsed $parses time(s)"
grep -E "^ *parsing \.(ids|bcs) files" "$WORK/run.log" | sed 's/^/scripts: timing /'

read_and_write() {
  cat bcs/*.BCS >/dev/null
  head -c "$baf_bytes" /dev/zero >"$WORK/limit.out"
}
mkdir -p "$WORK/again"
again >/dev/null 2>&1
l=$(median_seconds 5 read_and_write)
report "scripts: decompile 2000 BCS to a fresh folder" "$(median_seconds 5 fresh)" "$l" 3
report "scripts: decompile 2000 BCS over earlier BAF" "$(median_seconds 5 again)" "$l" 3
# What the kernel alone spends on the second figure: truncating the earlier files
# (same names, same sizes), once as just written and once after their blocks reached
# the disk, as for files of an earlier session.
truncate_earlier() {
  rm -rf "$WORK/trunc"
  cp -r "$WORK/again" "$WORK/trunc"
  if [ "$1" = written-back ]; then sync; fi
  local t0 t1
  t0=$(date +%s.%N)
  truncate -s 0 "$WORK"/trunc/*.BAF
  t1=$(date +%s.%N)
  printf 'scripts: truncating the 2000 earlier BAF files alone (%s): %.3f s\n' "$1" "$(echo "$t1 - $t0" | bc -l)"
}
truncate_earlier just-written
truncate_earlier written-back
