# Shared helpers of the benchmark scenarios (sourced by bench/*.sh).
# median_seconds N CMD... : runs CMD N times and prints the median wall time.
median_seconds() {
  local n=$1; shift
  local times=()
  for _ in $(seq "$n"); do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    times+=("$(echo "$t1 - $t0" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

# seconds CMD... : the wall time of one run of CMD.
seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}

# median : the median of the numbers read, one a line.
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# paired_report NAME TARGET RUNS SUBJECT LIMIT : runs `SUBJECT i` and `LIMIT i` in turn
# for i = 1 .. RUNS, so that a busy machine slows both alike, and reports the medians.
paired_report() {
  local name=$1 target=$2 runs=$3 subject=$4 limit=$5 i
  local subject_times=() limit_times=()
  for i in $(seq "$runs"); do
    limit_times+=("$(seconds "$limit" "$i")")
    subject_times+=("$(seconds "$subject" "$i")")
  done
  report "$name" "$(printf '%s\n' "${subject_times[@]}" | median)" \
    "$(printf '%s\n' "${limit_times[@]}" | median)" "$target"
}

# report NAME SECONDS LIMIT_SECONDS TARGET_RATIO : one line of the benchmark table.
report() {
  awk -v n="$1" -v t="$2" -v l="$3" -v g="$4" 'BEGIN {
    r = (l > 0) ? t / l : 0
    printf "%-48s %8.3f s   limit %8.3f s   ratio %6.2fx   target <= %sx\n", n, t, l, r, g }'
}

# build_floor : compiles the bare floor program (floor.cpp) into $WORK and prints its path.
build_floor() {
  c++ -O2 -std=c++20 -o "$WORK/floor" "$BENCH/floor.cpp" -lz
  echo "$WORK/floor"
}

# file_list IN_DIR IN_EXT OUT_DIR OUT_EXT : the floor's list pairing every OUT_DIR/*.OUT_EXT
# with the file of the same base name in IN_DIR, and giving the output's size.
file_list() {
  (cd "$3" && stat --printf '%n\t%s\n' -- *."$4") |
    awk -F'\t' -v dir="$1" -v in_ext="$2" -v out_ext="$4" '{
      base = substr($1, 1, length($1) - length(out_ext) - 1)
      printf "%s/%s.%s\t%s\t%s\n", dir, base, in_ext, $1, $2 }'
}

# bench_program NAME SOURCE : builds the benchmark program SOURCE against the core
# library of the build that $ORVEX belongs to, as $WORK/NAME; fails (saying why) when
# that build has no library.
bench_program() {
  local name=$1 source=$2 build
  build=$(dirname "$ORVEX")
  if [ ! -f "$build/liborvex_core.a" ]; then
    echo "$name: skipped, no $build/liborvex_core.a"
    return 1
  fi
  g++ -O2 -std=c++20 -I"$BENCH/../src" "$source" "$build/liborvex_core.a" \
    $(pkg-config --libs libgit2 vorbisfile ogg) -lz -lcrypto -o "$WORK/$name"
}
