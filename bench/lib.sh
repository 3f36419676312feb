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

# report NAME SECONDS LIMIT_SECONDS TARGET_RATIO : one line of the benchmark table.
report() {
  awk -v n="$1" -v t="$2" -v l="$3" -v g="$4" 'BEGIN {
    r = (l > 0) ? t / l : 0
    printf "%-48s %8.3f s   limit %8.3f s   ratio %6.2fx   target <= %sx\n", n, t, l, r, g }'
}
