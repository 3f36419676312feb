#!/usr/bin/env bash
# The installer: 20 mods of 5 components, each component copying 50 files (about
# 3,000 bytes each) into override, half of them over game files, installed in one
# run; then the oldest component uninstalled, which takes the 99 newer ones off and
# puts them back. Limits: copying the files of the installation and the backups of
# the files they replace once; deleting and copying again every file that moves. The same with 10 mods shows how the uninstall grows with the number of
# components. The log is saved after every component: its share of the
# installation is the timing "saving the log".
set -eu
source "$BENCH/lib.sh"
mkdir -p "$WORK"

# make_installation DIR MODS: a game with MODS mods installed; prints the seconds the
# installation took.
make_installation() {
  local dir=$1 mods=$2
  python3 "$BENCH/resources_make_game.py" "$dir" 40 2 1000
  python3 "$BENCH/install_gen.py" "$dir" "$mods" 5 50
  (cd "$dir" && local t0 t1 && t0=$(date +%s.%N) &&
    "$ORVEX" --yes --log install.log m*.tp2 </dev/null >/dev/null 2>&1 &&
    t1=$(date +%s.%N) && echo "$t1 - $t0" | bc -l)
}

# uninstall_oldest INSTALLED RUNS: the median seconds of uninstalling component 0 of
# m00 in fresh copies of the installed game.
uninstall_oldest() {
  local installed=$1 runs=$2 times=()
  for _ in $(seq "$runs"); do
    rm -rf "$WORK/copy"
    cp -a "$installed" "$WORK/copy"
    local t0 t1
    t0=$(date +%s.%N)
    (cd "$WORK/copy" && printf 'A\nU\nN\nN\nN\nN\n' | "$ORVEX" --log uninstall.log m00.tp2 >/dev/null 2>&1)
    t1=$(date +%s.%N)
    times+=("$(echo "$t1 - $t0" | bc -l)")
  done
  cp "$WORK/copy/uninstall.log" "$WORK/uninstall-$(basename "$installed").log"
  printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

# The limits: the installed override and the backups written once; every file of
# them deleted and written again.
copy_once() {
  rm -rf "$WORK/floor"
  mkdir "$WORK/floor"
  cp -r "$1/override" "$WORK/floor/override"
  for b in "$1"/m*/backup; do cp -r "$b" "$WORK/floor/$(basename "$(dirname "$b")")"; done
}
move_all() { copy_once "$1"; copy_once "$1"; }

install_seconds=$(make_installation "$WORK/g20" 20)
saving=$(awk '/^ *saving the log /{print $(NF-1)}' "$WORK/g20/install.log")
files=$(ls "$WORK/g20/override" | wc -l)
echo "install: $files files installed by 100 components"
report "install: 20 mods x 5 components x 50 files" "$install_seconds" \
  "$(median_seconds 5 copy_once "$WORK/g20")" 10
# The limit of saving a log 100 times: a file of the log's size written beside it and
# renamed over it, 100 times (the rename over an existing file is most of it).
replace_100() {
  (cd "$WORK" && python3 -c '
import os, sys, time
open("log.txt", "w").write("x" * int(sys.argv[1]))
t = time.time()
for _ in range(100):
    with open(".log.txt.new", "w") as f:
        f.write("x" * int(sys.argv[1]))
    os.replace(".log.txt.new", "log.txt")
print(time.time() - t)' "$(wc -c <"$WORK/g20/Orvex.log")")
}
report "install: saving the log after each of 100 components" "$saving" "$(replace_100)" 3
awk -v s="$saving" -v t="$install_seconds" \
  'BEGIN { printf "install: the 100 log saves are %.1f%% of the installation\n", 100 * s / t }'

make_installation "$WORK/g10" 10 >/dev/null
u20=$(uninstall_oldest "$WORK/g20" 3)
u10=$(uninstall_oldest "$WORK/g10" 3)
report "uninstall: oldest of 100 components (99 moved)" "$u20" "$(median_seconds 3 move_all "$WORK/g20")" 10
report "uninstall: oldest of 50 components (49 moved)" "$u10" "$(median_seconds 3 move_all "$WORK/g10")" 10
awk -v a="$u20" -v b="$u10" \
  'BEGIN { printf "uninstall: 100 components take %.2fx the time of 50 (2x when it grows linearly)\n", a / b }'
saving=$(awk '/^ *saving the log /{print $(NF-1)}' "$WORK/uninstall-g20.log")
echo "uninstall: saving the log after each of the 99 re-installs: $saving s"
