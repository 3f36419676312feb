#!/usr/bin/env bash
# The later language over real mods: every main TP2 file of the mods in
# ../shared/mods-later (the .tp2 files at most two folders deep in each mod) is parsed
# with the files it INCLUDEs, in the mod's folder as an installation runs it. Prints
# one line per file, PARSED or the first construct that does not parse (the near
# text of the report, with its place), then the count. Skipped without the folder.
set -eu
source "$BENCH/lib.sh"
mods=${MODS_LATER:-"$BENCH/../../../shared/mods-later"}
[ -d "$mods" ] || mods=/work/shared/mods-later
if [ ! -d "$mods" ]; then
  echo "mods-later: skipped, no $mods"
  exit 0
fi
mkdir -p "$WORK"
bench_program later_bench "$BENCH/later_bench.cpp" || exit 0
total=0
parsed=0
for mod in "$mods"/*/; do
  while IFS= read -r tp2; do
    rel=${tp2#"$mod"}
    total=$((total + 1))
    out=$(cd "$mod" && "$WORK/later_bench" survey "$rel" 2>&1 || true)
    if grep -q '^PARSED' <<<"$out"; then
      parsed=$((parsed + 1))
      echo "$(basename "$mod")/$rel: PARSED"
    else
      where=$(grep -m1 'PARSE ERROR\|ERROR' <<<"$out" | sed 's/^ *//' || true)
      near=$(grep -m1 'Near Text:' <<<"$out" | sed 's/.*Near Text: //' || true)
      echo "$(basename "$mod")/$rel: [$near] $where"
    fi
  done < <(find "$mod" -maxdepth 3 -iname '*.tp2' -not -ipath '*backup*' | sort)
done
echo "mods-later: $parsed of $total main TP2 files parse with their includes"
