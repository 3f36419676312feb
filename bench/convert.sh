#!/usr/bin/env bash
# Conversions of many files in one run, against the floor of a bare program reading
# the inputs and writing the same bytes into as many new files (floor.cpp): 2,000 DLG
# to D, 500 BCS to BAF, and those 500 BAF compiled back to BCS. Every run, of Orvex
# or of the floor, writes into an empty folder made beforehand.
set -eu
source "$BENCH/lib.sh"
mkdir -p "$WORK"
floor=$(build_floor)
runs=7

# fresh_dirs PREFIX : the empty folders PREFIX.1 .. PREFIX.(runs + 1).
fresh_dirs() { for i in $(seq $((runs + 1))); do rm -rf "$1.$i"; mkdir "$1.$i"; done; }

# measure NAME TARGET LIST : the medians of the runs of `convert DIR` and of the floor
# writing LIST's files, each run into a fresh folder, taking turns.
measure() {
  local name=$1 target=$2
  list=$3
  fresh_dirs "$WORK/floor"
  fresh_dirs "$WORK/out"
  convert "$WORK/out.$((runs + 1))" >/dev/null 2>&1  # warms the caches
  floor_run() { "$floor" files "$list" "$WORK/floor.$1"; }
  convert_run() { convert "$WORK/out.$1"; }
  paired_report "$name" "$target" $runs convert_run floor_run
}

# DLG to D: the dialogues of the dialogue benchmark's generator, from override/.
perl "$BENCH/dlg_gen.pl" "$WORK/dlg" 2000 20000 >/dev/null
cd "$WORK/dlg"
dlgs=()
for f in override/*.DLG; do dlgs+=("$(basename "$f")"); done
convert() { "$ORVEX" --out "$1" "${dlgs[@]}"; }
first_run() { rm -rf "$WORK/first" && mkdir "$WORK/first" && convert "$WORK/first" >/dev/null 2>&1; }
first_run
file_list override DLG "$WORK/first" D >"$WORK/dlg.list"
measure "convert: 2,000 DLG to D" 3 "$WORK/dlg.list"

# BCS to BAF: compiled scripts of realistic size.
python3 "$BENCH/scripts_gen.py" "$WORK/scripts" "$BENCH/../tests/data/ids/bg" 500
cd "$WORK/scripts"
convert() { "$ORVEX" --out "$1" bcs/*.BCS; }
first_run
file_list bcs BCS "$WORK/first" BAF >"$WORK/bcs.list"
measure "convert: 500 BCS to BAF" 3 "$WORK/bcs.list"

# BAF to BCS: the 500 scripts just printed, compiled back.
rm -rf baf && cp -r "$WORK/first" baf
convert() { "$ORVEX" --out "$1" baf/*.BAF; }
first_run
file_list baf BAF "$WORK/first" bcs >"$WORK/baf.list"
measure "convert: 500 BAF to BCS" 3 "$WORK/baf.list"
