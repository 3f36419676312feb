#!/usr/bin/env bash
# Copy-action benchmarks: one component of 2,000 COPY_EXISTING with patches into
# override, from plain and from compressed archives, and its uninstall; EXTEND_BOTTOM
# of one script onto 500 game scripts; APPLY_BCS_PATCH of 100 and of 400 hunks.
set -eu
source "$BENCH/lib.sh"
mkdir -p "$WORK"
ids="$BENCH/../demo/src/ids"

# One game script: the demo's compiled with Orvex itself.
mkdir -p "$WORK/script"
printf 'IF\n  Global("BenchOld","GLOBAL",0)\nTHEN\n  RESPONSE #100\n    SmallWait(1)\nEND\n' \
  >"$WORK/script/base.baf"
"$ORVEX" --nogame --search "$ids" --out "$WORK/script" "$WORK/script/base.baf" >/dev/null

runs=5
seconds_of() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); echo "$t1 - $t0" | bc -l; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
install() { "$ORVEX" --yes --tlkout dialog.tlk "$@" </dev/null; }
remove() { "$ORVEX" --uninstall "$@" </dev/null; }
fresh_tlk() { cp dialog.tlk.orig dialog.tlk; }

for mode in plain compressed; do
  game="$WORK/$mode"
  python3 "$BENCH/copy_make_game.py" "$game" "$mode" "$WORK/script/base.bcs" "$ids"
  cd "$game"
  cp dialog.tlk dialog.tlk.orig
  if install copy.tp2 | grep -q "cannot install"; then
    echo "copy actions: this build has no installer; skipped"
    exit 0
  fi
  remove copy.tp2 >/dev/null; fresh_tlk
  ins=() outs=()
  for _ in $(seq $runs); do
    ins+=("$(seconds_of install copy.tp2)")
    outs+=("$(seconds_of remove copy.tp2)")
    fresh_tlk
  done
  t_in=$(printf '%s\n' "${ins[@]}" | median)
  t_out=$(printf '%s\n' "${outs[@]}" | median)
  if [ "$mode" = plain ]; then
    two_copies() {
      cat data/items*.bif >/dev/null
      rm -rf lim && mkdir -p lim/override lim/backup
      cp extracted/* lim/override/ && cp extracted/* lim/backup/
    }
  else
    two_copies() {
      python3 - <<'PY'
import glob, os, struct, zlib
for path in sorted(glob.glob("data/items*.bif")):
    data = open(path, "rb").read()
    at, out = 12, []
    while at < len(data):
        plain, packed = struct.unpack_from("<ii", data, at)
        out.append(zlib.decompress(data[at + 8:at + 8 + packed]))
        at += 8 + packed
PY
      rm -rf lim && mkdir -p lim/override lim/backup
      cp extracted/* lim/override/ && cp extracted/* lim/backup/
    }
  fi
  l_in=$(median_seconds $runs two_copies)
  report "2,000 COPY_EXISTING + patches, $mode archives" "$t_in" "$l_in" 3
  # The override files start absent, so uninstalling deletes what was copied: the
  # limit copies those bytes back once, as restoring backups of them would.
  install copy.tp2 >/dev/null
  copy_back() { rm -rf lim/restored && mkdir -p lim/restored && cp override/* lim/restored/; }
  l_out=$(median_seconds $runs copy_back)
  remove copy.tp2 >/dev/null; fresh_tlk
  report "uninstalling it ($mode)" "$t_out" "$l_out" 3
done

# EXTEND_BOTTOM onto 500 scripts, with the time of its steps from the debug log.
cd "$WORK/plain"
"$ORVEX" --yes --log extend.debug extend.tp2 </dev/null >/dev/null
t=$(seconds_of remove extend.tp2)
t=$(seconds_of install extend.tp2)
remove extend.tp2 >/dev/null
"$ORVEX" --yes --log extend.debug extend.tp2 </dev/null >/dev/null
printf '%-48s %8.3f s\n' "EXTEND_BOTTOM of one BAF onto 500 scripts" "$t"
grep -E '^ *extending scripts' extend.debug |
  awk '{t = $(NF - 1); sub(/^ *extending scripts: /, ""); sub(/ +[0-9.]+ s$/, ""); printf "    %-44s %8.3f s\n", $0, t}'
remove extend.tp2 >/dev/null

# APPLY_BCS_PATCH: four times the lines and the hunks should take about four times
# as long, not sixteen.
for name in patch patch4; do
  t=$(median_seconds $runs sh -c "\"$ORVEX\" --yes $name.tp2 </dev/null && \"$ORVEX\" --uninstall $name.tp2 </dev/null")
  install $name.tp2 >/dev/null
  cmp -s "override/$name.baf" "bench/$name.expected" || echo "$name: patched script differs from the expected one"
  remove $name.tp2 >/dev/null
  l=$(median_seconds $runs cp "bench/$name.baf" "lim/$name.baf")
  printf '%-48s %8.3f s   (copying the script: %.3f s)\n' \
    "APPLY_BCS_PATCH, $(grep -c '^@@' bench/$name.patch) hunks, install+uninstall" "$t" "$l"
done
