#!/usr/bin/env bash
# Decoding sounds: every OGG Vorbis file of the later mods decoded to WAV by a small
# program built against the core library (each file read, checked and decoded to a
# WAV file in memory), ten times over, against libvorbis's own example decoder
# (decoder_example.c as libvorbis-dev ships it) decoding the same files, ten times
# over, chained into one stream, to raw PCM; and against the bare library (ov_read's
# samples as they come, per file, no check, no header). Every output goes to
# /dev/null: writing hundreds of files to a busy disk takes longer than decoding them
# and would measure the disk. Targets: within 1.3x of either. Skipped without the
# core library, the example's source or the real mods.
set -eu
source "$BENCH/lib.sh"
mkdir -p "$WORK"
build=$(dirname "$ORVEX")
mods=${ORVEX_CORPUS_DIR:-$BENCH/../../shared/corpus}/../mods-later
example=/usr/share/doc/libvorbis-dev/examples/decoder_example.c
if [ ! -f "$build/liborvex_core.a" ] || [ ! -f "$example" ] || [ ! -d "$mods" ]; then
  echo "audio: skipped, no core library, no $example or no real mods"
  exit 0
fi
find "$mods" -iname '*.ogg' -type f | sort >"$WORK/list"
if [ ! -s "$WORK/list" ]; then
  echo "audio: skipped, no OGG files in $mods"
  exit 0
fi
repeats=10
runs=5
cc -O2 -o "$WORK/decoder_example" "$example" $(pkg-config --libs vorbis ogg) -lm
g++ -O2 -std=c++20 -I"$BENCH/../src" "$BENCH/audio_bench.cpp" "$build/liborvex_core.a" \
  $(pkg-config --libs vorbisfile ogg) -o "$WORK/audio_bench"
for _ in $(seq $repeats); do
  while read -r f; do cat "$f"; done <"$WORK/list"
done >"$WORK/chained.ogg"
files=$(wc -l <"$WORK/list")
kib=$(($(while read -r f; do stat -c %s "$f"; done <"$WORK/list" | paste -sd+ | bc) / 1024))
orvex_decoder() { "$WORK/audio_bench" orvex "$WORK/list" /dev/null $repeats; }
bare_library() { "$WORK/audio_bench" ov_read "$WORK/list" /dev/null $repeats; }
example_decoder() { "$WORK/decoder_example" <"$WORK/chained.ogg" >/dev/null 2>&1; }
orvex_decoder || { echo "audio: the sounds did not decode"; exit 1; }
paired_report "audio: $files OGG ($kib KiB) x$repeats vs example" 1.3 $runs orvex_decoder \
  example_decoder
paired_report "audio: $files OGG ($kib KiB) x$repeats vs ov_read" 1.3 $runs orvex_decoder \
  bare_library
