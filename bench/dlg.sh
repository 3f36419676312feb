# Decompiling 3,000 dialogues of realistic size in one run, against reading those
# files and writing as many bytes as the D output.
source "$BENCH/lib.sh"
mkdir -p "$WORK"
game="$WORK/game"
perl "$BENCH/dlg_gen.pl" "$game" 3000 20000
names=()
for f in "$game"/override/*.DLG; do names+=("$(basename "$f")"); done

# Run n writes into the empty folder out.n, made beforehand: neither making it nor
# deleting an earlier run's 3,000 files is timed.
runs=0
decompile() {
  runs=$((runs + 1))
  (cd "$game" && "$ORVEX" --out "$WORK/out.$runs" "${names[@]}")
}
for i in 1 2 3 4 5 6; do mkdir "$WORK/out.$i"; done
decompile >/dev/null 2>&1
d_bytes=$(cat "$WORK"/out.1/*.D | wc -c)

read_and_write() {
  cat "$game"/override/*.DLG >/dev/null
  head -c "$d_bytes" /dev/zero >"$WORK/same-size"
}

t=$(median_seconds 5 decompile)
l=$(median_seconds 5 read_and_write)
rm -rf "$WORK"/out.* "$WORK/same-size"
report "dlg: decompile 3000 DLG files to D" "$t" "$l" 3
