#!/usr/bin/env bash
# The installer: 20 mods of 5 components, each component copying 50 files (about
# 3,000 bytes each) into override, half of them over game files, installed in one
# run; then the oldest component uninstalled, which takes the 99 newer ones off and
# puts them back. Limits: copying the files of the installation and the backups of
# the files they replace once; deleting and copying again every file that moves.
# The same uninstall with 10 mods shows how it grows with the number of components.
# The log is saved after every component: the timing "saving the log" against
# replacing a file of its size as often.
set -eu
source "$BENCH/lib.sh"
mkdir -p "$WORK"
runs=3

# A game with MODS mods, not installed.
make_game() {
  python3 "$BENCH/resources_make_game.py" "$1" 40 2 1000
  python3 "$BENCH/install_gen.py" "$1" "$2" 5 50
}
make_game "$WORK/g20" 20
make_game "$WORK/g10" 10

install_all() { (cd "$1" && "$ORVEX" --yes --log install.log m*.tp2 </dev/null); }
for i in $(seq "$runs"); do cp -a "$WORK/g20" "$WORK/fresh$i"; done
install_copy() { install_all "$WORK/fresh$1"; }

# The limit of an installation: the installed override and the backups written once.
copy_once() {
  rm -rf "$WORK/floor"
  mkdir "$WORK/floor"
  cp -r "$1/override" "$WORK/floor/override"
  for b in "$1"/m*/backup; do cp -r "$b" "$WORK/floor/$(basename "$(dirname "$b")")"; done
}
copy_installed() { copy_once "$WORK/fresh1"; }

paired_report "install: 20 mods x 5 components x 50 files" 10 "$runs" install_copy copy_installed
echo "install: $(ls "$WORK/fresh1/override" | wc -l) files in override after 100 components"
saving=$(awk '/^ *saving the log /{print $(NF-1)}' "$WORK/fresh1/install.log")

# The limit of saving the log 100 times: a file of its size written beside it and
# renamed over it (the rename over an existing file is most of it).
replace_100() {
  (cd "$WORK" && python3 -c '
import os, sys, time
open("log.txt", "w").write("x" * int(sys.argv[1]))
t = time.time()
for _ in range(100):
    with open(".log.txt.new", "w") as f:
        f.write("x" * int(sys.argv[1]))
    os.replace(".log.txt.new", "log.txt")
print(time.time() - t)' "$(wc -c <"$WORK/fresh1/Orvex.log")")
}
report "install: saving the log after each of 100 components" "$saving" "$(replace_100)" 3
install_seconds=$(seconds install_all "$WORK/g20")
awk -v s="$saving" -v t="$install_seconds" \
  'BEGIN { printf "install: the 100 log saves are %.1f%% of the installation\n", 100 * s / t }'

# Uninstalling component 0 of m00 (the high-level menu answered "A"), each run in a
# copy of the installed game.
install_all "$WORK/g10" >/dev/null 2>&1
for n in 10 20; do
  for i in $(seq "$runs"); do
    rm -rf "$WORK/u$n-$i"
    cp -a "$WORK/g$n" "$WORK/u$n-$i"
  done
done
uninstall_in() {
  (cd "$1" && printf 'A\nU\nN\nN\nN\nN\n' | "$ORVEX" --log uninstall.log m00.tp2)
}
uninstall_20() { uninstall_in "$WORK/u20-$1"; }
uninstall_10() { uninstall_in "$WORK/u10-$1"; }
move_20() { copy_once "$WORK/g20" && copy_once "$WORK/g20"; }
move_10() { copy_once "$WORK/g10" && copy_once "$WORK/g10"; }
paired_report "uninstall: oldest of 100 components (99 moved)" 10 "$runs" uninstall_20 move_20
paired_report "uninstall: oldest of 50 components (49 moved)" 10 "$runs" uninstall_10 move_10
u20=$(for i in $(seq "$runs"); do cp -a "$WORK/g20" "$WORK/v$i" && seconds uninstall_in "$WORK/v$i"; done | median)
u10=$(for i in $(seq "$runs"); do cp -a "$WORK/g10" "$WORK/w$i" && seconds uninstall_in "$WORK/w$i"; done | median)
awk -v a="$u20" -v b="$u10" \
  'BEGIN { printf "uninstall: 100 components take %.2fx the time of 50 (2x when it grows linearly)\n", a / b }'
echo "uninstall: saving the log after each of the 99 re-installs:" \
  "$(awk '/^ *saving the log /{print $(NF-1)}' "$WORK/u20-1/uninstall.log") s"
