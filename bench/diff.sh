#!/usr/bin/env bash
# Applying text patches (do_patch) to a 2,000-line script with 100 hunks, once onto
# the original and once onto the text that already has every change (each hunk then
# rejected and found applied), and making the patch. The same at ten times the size
# shows whether any step grows faster than the lines. No command of the program runs
# do_patch alone, so a small program built against the core library measures it, one
# call at a time. Limit: copying the script and the patch once.
set -eu
source "$BENCH/lib.sh"
mkdir -p "$WORK"
bench_program diff_bench "$BENCH/diff_bench.cpp" || exit 0
for size in "2000 100 201" "20000 1000 21"; do
  # shellcheck disable=SC2086
  "$WORK/diff_bench" $size 2>"$WORK/figures" >/dev/null
  while IFS='|' read -r name t l; do
    report "$name" "$t" "$l" 400
  done <"$WORK/figures"
done
