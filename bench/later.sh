#!/usr/bin/env bash
# The later language's speed. Parsing: the largest main TP2 file of ../shared/mods-later
# that parses, with the files it INCLUDEs, against the early parser on the synthetic 8 MB TP2 of
# tp2.sh, both per byte; the same for the largest library of actions (.tpa, .tph) (the limit is the early parser's time for as many bytes; the
# target is 2x). Running: a loop that calls a small action function 100,000 times,
# against 100,000 times 10 microseconds (the target is 1x: at most 10 microseconds a
# call). A loop-heavy function of a real mod, BG2-Fixpack's CD_EXTEND-O-MATIC, adding
# 49 headers to each of 1,000 spells (about 25 statements a header), against the same
# reads, inserts and writes done directly in C++ (the target is 200x: the cost of
# interpreting each statement against doing only its byte work).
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
fixpack=$mods/BG2-Fixpack/bg2fixpack/lib/functions.tpa
if [ -f "$fixpack" ]; then
  IFS='|' read -r extend_s floor_s < <("$WORK/later_bench" extend "$fixpack" 1000 2>&1 >/dev/null)
  report "later: CD_EXTEND-O-MATIC on 1,000 spells (BG2-Fixpack)" "$extend_s" "$floor_s" 200
fi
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
