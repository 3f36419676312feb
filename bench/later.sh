#!/usr/bin/env bash
# The later language's speed. Parsing: the largest main TP2 file of ../shared/mods-later
# that parses, with the files it INCLUDEs, against the early parser on the synthetic 8 MB TP2 of
# tp2.sh, both per byte; the same for the largest library of actions (.tpa, .tph) (the limit is the early parser's time for as many bytes; the
# target is 2x). Running: a loop that calls a small action function 100,000 times,
# against 100,000 times 10 microseconds (the target is 1x: at most 10 microseconds a
# call).
set -eu
source "$BENCH/lib.sh"
mkdir -p "$WORK"
bench_program later_bench "$BENCH/later_bench.cpp" || exit 0
cd "$WORK"
calls=$("$WORK/later_bench" calls 100000 2>&1 >/dev/null)
report "later: 100,000 calls of an action function" "$calls" 1.0 1
mods=${MODS_LATER:-/work/shared/mods-later}
if [ ! -d "$mods" ]; then
  echo "later: parse speed skipped, no $mods"
  exit 0
fi
python3 "$BENCH/tp2-gen.py" "$WORK/early.tp2" 8000
IFS='|' read -r early_s early_bytes < <("$WORK/later_bench" parse "$WORK/early.tp2" 5 2>&1 >/dev/null)
mods=$(cd "$mods" && pwd)
# The largest TP2 file, and the largest library of actions, that parse.
for pattern in '*.tp2' '*.tp[ah]'; do
while read -r _ tp2; do
  mod=$mods/$(echo "${tp2#"$mods"/}" | cut -d/ -f1)
  rel=${tp2#"$mod"/}
  (cd "$mod" && "$WORK/later_bench" survey "$rel" 2>/dev/null | grep -q '^PARSED') || continue
  IFS='|' read -r later_s later_bytes < <(cd "$mod" && "$WORK/later_bench" parse "$rel" 5 2>&1 >/dev/null)
  limit=$(echo "$early_s * $later_bytes / $early_bytes" | bc -l)
  report "later: parse $(basename "$tp2") ($later_bytes bytes with includes)" "$later_s" "$limit" 2
  break
done < <(find "$mods" -maxdepth 4 -iname "$pattern" -not -ipath '*backup*' -printf '%s %p\n' | sort -rn)
done
