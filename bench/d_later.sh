#!/usr/bin/env bash
# The later D forms on real files: the five largest D files of the later mods that use
# them (BRANCH, I_C_T2/3, ADD_TRANS_ACTION, ...) against the five largest of the early
# language in the corpus, both compiled in one program built against the core library,
# with the symbol tables of the second game. Target: the later files within 2x of the
# early compiler's time for as many bytes. Skipped without the folders of real mods.
set -eu
source "$BENCH/lib.sh"
mkdir -p "$WORK"
build=$(dirname "$ORVEX")
shared=${ORVEX_CORPUS_DIR:-$BENCH/../../shared/corpus}/..
if [ ! -f "$build/liborvex_core.a" ] || [ ! -d "$shared/corpus/d" ] || [ ! -d "$shared/corpus/ids/bg2" ] ||
  [ ! -d "$shared/mods-later" ]; then
  echo "d_later: skipped, no core library or no real mods"
  exit 0
fi
g++ -O2 -std=c++20 -I"$BENCH/../src" "$BENCH/d_later_bench.cpp" "$build/liborvex_core.a" \
  $(pkg-config --libs libgit2 vorbisfile ogg) -lz -lcrypto -o "$WORK/d_later_bench"
"$WORK/d_later_bench" "$shared/corpus/ids/bg2" "$shared/corpus/d" "$shared/mods-later" 5 5 \
  2>"$WORK/figures" >/dev/null
while IFS='|' read -r name t l; do
  case "$name" in
    *early*) report "$name" "$t" "$l" "-" ;;
    *) report "$name" "$t" "$l" 2 ;;
  esac
done <"$WORK/figures"
