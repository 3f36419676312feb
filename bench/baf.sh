#!/usr/bin/env bash
# BAF compiler: 2,000 synthetic scripts compiled in one run, and one script with
# 20,000 distinct literal texts resolved against an 80,000-entry string table (half
# of them found in the table, half queued as new strings and appended).
set -eu
. "$BENCH/lib.sh"
mkdir -p "$WORK"
cd "$WORK"
python3 "$BENCH/baf_gen.py" . 2000 20000 80000

compile_all() { rm -rf out && mkdir out && "$ORVEX" --nogame --search ids --out out scripts/*.baf; }
compile_all >/dev/null 2>&1
# The limit reads the same scripts and writes as many bytes as the BCS output.
copy_same_bytes() { cat scripts/*.baf >/dev/null && rm -rf copy && cp -r out copy; }
report "baf: compile 2,000 scripts" "$(median_seconds 3 compile_all)" \
  "$(median_seconds 3 copy_same_bytes)" 3

compile_strings() { "$ORVEX" --nogame --search ids --tlkin big.tlk --tlkout out.tlk strings.baf; }
compile_strings >/dev/null 2>&1
copy_string_bytes() { cat strings.baf big.tlk >/dev/null && cp out.tlk copy.tlk && cp strings.bcs copy.bcs; }
report "baf: 20,000 literals against 80,000 strings" "$(median_seconds 3 compile_strings)" \
  "$(median_seconds 3 copy_string_bytes)" 3
