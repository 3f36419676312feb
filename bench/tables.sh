#!/usr/bin/env bash
# Game-table actions: one component appending a line to each of 500 tables of the
# archives (limit: reading and writing those tables, copying them), and one
# COPY_EXISTING of a 5,000-row table with 2,000 SET_2DA_ENTRY patches. Each patch
# is a pass over the table, so its limit is reading and writing the table's bytes
# once per patch (2,000 copies through a pipe).
set -eu
source "$BENCH/lib.sh"
mkdir -p "$WORK"
cd "$WORK"
python3 "$BENCH/tables_gen.py" game 500 5000 2000
cd game

runs=5
install() {
  rm -rf override bench/backup Orvex.log
  mkdir -p override bench/backup
  printf 'Y\n\n' | "$ORVEX" "$1"
}
copy_tables() { rm -rf copy; cp -r plain copy; }
t=$(median_seconds $runs install append.tp2)
l=$(median_seconds $runs copy_tables)
report "tables: APPEND one line to each of 500 tables" "$t" "$l" 10

big_copies=()
for _ in $(seq 2000); do big_copies+=(big.2da); done
every_patch() { cat "${big_copies[@]}" | cat >/dev/null; }
t=$(median_seconds $runs install set2da.tp2)
l=$(median_seconds $runs every_patch)
report "tables: 2,000 SET_2DA_ENTRY on a 5,000-row table" "$t" "$l" 10
