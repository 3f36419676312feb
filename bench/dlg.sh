# Decompiling 3,000 dialogues of realistic size in one run, against reading those
# files and writing as many bytes as the D output.
source "$BENCH/lib.sh"
mkdir -p "$WORK"
game="$WORK/game"
perl "$BENCH/dlg_gen.pl" "$game" 3000 20000
names=()
for f in "$game"/override/*.DLG; do names+=("$(basename "$f")"); done

decompile() {
  rm -rf "$WORK/out" && mkdir "$WORK/out"
  (cd "$game" && "$ORVEX" --out "$WORK/out" "${names[@]}")
}
decompile >/dev/null 2>&1
d_bytes=$(cat "$WORK"/out/*.D | wc -c)

read_and_write() {
  cat "$game"/override/*.DLG >/dev/null
  head -c "$d_bytes" /dev/zero >"$WORK/same-size"
}

t=$(median_seconds 3 decompile)
l=$(median_seconds 3 read_and_write)
report "dlg: decompile 3000 DLG files to D" "$t" "$l" 3
