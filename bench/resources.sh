#!/usr/bin/env bash
# Game-resource benchmarks: loading a large game for --list-files, merging and
# writing a whole string table, and building an archive of 2,000 files.
set -eu
source "$BENCH/lib.sh"
mkdir -p "$WORK"
game="$WORK/game"
python3 "$BENCH/resources_make_game.py" "$game" 20000 40 80000
python3 "$BENCH/resources_make_game.py" --folder "$WORK/small/newbiff" 2000
# A small game around the folder, so that the archive building is what is measured.
python3 "$BENCH/resources_make_game.py" "$WORK/small" 40 2 10
cd "$game"

runs=7
cat_tables() { cat chitin.key dialog.tlk dialogf.tlk >/dev/null; }
t=$(median_seconds $runs "$ORVEX" --list-files)
l=$(median_seconds $runs cat_tables)
report "load game + --list-files (20k resources, 2x80k strings)" "$t" "$l" 3

merge() { rm -f out.tlk; "$ORVEX" --tlkmerge dialog.tlk --tlkout out.tlk; }
read_and_write() { cat chitin.key dialog.tlk dialogf.tlk dialog.tlk >/dev/null; cp dialog.tlk copy.tlk; }
t=$(median_seconds $runs merge)
l=$(median_seconds $runs read_and_write)
report "--tlkmerge + --tlkout of the whole table" "$t" "$l" 3

cd "$WORK/small"
make_biff() { cp chitin.key.orig chitin.key; "$ORVEX" --make-biff newbiff; }
copy_files() { rm -rf copy; cp -r newbiff copy; }
cp chitin.key chitin.key.orig
t=$(median_seconds $runs make_biff)
l=$(median_seconds $runs copy_files)
report "--make-biff of a 2,000-file folder" "$t" "$l" 2
