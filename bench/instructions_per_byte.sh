#!/usr/bin/env bash
# Instructions per output byte of undrux on the corpus, counted by callgrind (stable from
# run to run, unlike timings on a shared machine). Prints the total instruction count,
# the output size, their ratio, and the functions that execute the most instructions.
#
# Usage: bench/instructions_per_byte.sh CORPUS_DIR [TOP]
#   Packs CORPUS_DIR/image.raw as expand_table.sh does (DRUX, BUILD_DIR, WORK_DIR alike)
#   unless the packed image is already there, then runs undrux once under callgrind.
#   Needs valgrind and a Release build of undrux.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:?usage: instructions_per_byte.sh CORPUS_DIR [TOP]}
top=${2:-12}
build=${BUILD_DIR:-$here/build}
work=${WORK_DIR:-$build/expand-bench}
drux=${DRUX:-}
if [ -z "$drux" ]; then
  if [ -x "$build/drux" ]; then drux=$build/drux; else drux=$build/bench/pack_image; fi
fi
image=$corpus/image.raw
command -v valgrind >/dev/null || { echo "missing valgrind (apt-get install valgrind)" >&2; exit 1; }
mkdir -p "$work"
if [ ! -s "$work/image.drux" ] || [ "$work/image.drux" -ot "$image" ] || [ "$work/image.drux" -ot "$drux" ]; then
  rm -f "$work/image.drux"  # drux refuses to replace a file without -f
  "$drux" "$image" "$work/image.drux" >/dev/null
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cg.out" "$build/undrux" "$work/image.drux" "$out/expanded" \
  >/dev/null 2>"$out/valgrind.log"
cmp -s "$out/expanded" "$image" || { echo "undrux did not reproduce the image" >&2; exit 1; }
bytes=$(stat -c %s "$out/expanded")
instructions=$(sed -n 's/^summary: //p' "$out/cg.out")
echo "undrux on $(basename "$work")/image.drux: $instructions instructions for $bytes output bytes"
awk -v i="$instructions" -v b="$bytes" 'BEGIN { printf "instructions per output byte: %.3f\n\n", i / b }'
callgrind_annotate --threshold=99 "$out/cg.out" 2>/dev/null | grep -E '^ *[0-9,]+ \(' | head -n "$top"
