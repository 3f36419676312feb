#!/usr/bin/env bash
# Archived resources: --biff-get of every resource (pattern ".") of the 20,000-resource
# synthetic game, once with plain archives and once with compressed ones listed in the
# index in random order; and --biff-type ITM --biff-str over 5,000 items. The limit is
# a bare program that reads the same ranges, inflating each compressed block once, and
# writes the same files (floor.cpp); for the search, reading the items alone.
set -eu
source "$BENCH/lib.sh"
mkdir -p "$WORK"
floor=$(build_floor)
runs=5
python3 "$BENCH/resources_make_game.py" "$WORK/plain" 20000 40 80000 none
python3 "$BENCH/resources_make_game.py" "$WORK/packed" 20000 40 80000 all mixed shuffled
python3 "$BENCH/resources_make_game.py" "$WORK/items" 5000 10 80000 alternate ITM

# Every run, of Orvex or of the floor, writes into an empty folder made beforehand;
# a game's folders go once its figure is taken (each holds the game's 60 MB).
get() { (cd "$WORK/$game" && "$ORVEX" --out "$WORK/$game.out.$1" --biff-get .); }
floor_get() { "$floor" biff "$WORK/$game" "$WORK/$game.floor.$1"; }
extract_runs=3
for game in plain packed; do
  for i in $(seq $extract_runs); do mkdir "$WORK/$game.out.$i" "$WORK/$game.floor.$i"; done
  case $game in
    plain) name="extract: --biff-get . of 20,000 plain resources" ;;
    packed) name="extract: --biff-get . of 20,000 compressed, shuffled" ;;
  esac
  paired_report "$name" 1.5 $extract_runs get floor_get
  diff -rq "$WORK/$game.out.1" "$WORK/$game.floor.1" >/dev/null ||
    echo "extract: the files extracted from the $game game differ from the floor's"
  rm -rf "$WORK/$game".out.* "$WORK/$game".floor.*
done

search() { (cd "$WORK/items" && "$ORVEX" --biff-type ITM --biff-str "NO SUCH TEXT"); }
floor_read() { "$floor" biff "$WORK/items" - ITM; }
paired_report "extract: --biff-type ITM --biff-str over 5,000 items" 2 $runs search floor_read
