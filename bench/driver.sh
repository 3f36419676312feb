# Driver scenario: a game whose override folder holds 20,000 files, as after large
# mod installs, and a run that looks up 200 resources that are not in it (each
# lookup resolves the name case-insensitively in override first).
# shellcheck source=lib.sh
source "$BENCH/lib.sh"
mkdir -p "$WORK/game/Override" "$WORK/tables"
cd "$WORK/game"
# CHITIN.KEY without archives and a string table of one entry.
printf 'KEY V1  \0\0\0\0\0\0\0\0\x18\0\0\0\x18\0\0\0' > CHITIN.KEY
printf 'TLK V1  \0\0\x01\0\0\0\x2a\0\0\0\x07\0' > DIALOG.TLK
head -c 24 /dev/zero >> DIALOG.TLK
(cd Override && seq 1 20000 | sed 's/^/SPWI/; s/$/.SPL/' | xargs touch)
args=()
for i in $(seq 1 200); do
  cp DIALOG.TLK "MERGE$i.TLK"
  args+=(--tlkmerge "merge$i.tlk")
done
t=$(median_seconds 5 "$ORVEX" "${args[@]}")
limit=$(median_seconds 5 sh -c 'ls -f Override > /dev/null; cat MERGE*.TLK > /dev/null')
report "driver: 200 lookups beside 20,000 override files" "$t" "$limit" 10
