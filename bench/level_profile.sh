#!/usr/bin/env bash
# Where each packing level spends its work: instructions and simulated cache misses per
# input byte, counted by callgrind (the same figures from run to run, unlike timings on a
# shared machine). The caches simulated are those of the Intel host the tables were taken
# on: a 48 KiB first-level data cache and a 2 MiB second level. Each level packs a slice
# of the corpus (the first 8 MB of the program, 4 MB of source tree 1 and 12 MB of source
# tree 2) as three segments on one thread, and its output is expanded and compared.
#
# Usage: bench/level_profile.sh CORPUS_DIR [LEVELS...]   (default levels: 1 to 9)
#   CORPUS_DIR holds seg0.bin, seg1.tar and seg2.tar (the shared make-corpus script's
#   output). Needs valgrind, bc and a Release build of drux and undrux in BUILD_DIR
#   (default build/). -8 and -9 take about 20 minutes each under callgrind.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:?usage: level_profile.sh CORPUS_DIR [LEVELS...]}
shift
levels=("$@")
[ ${#levels[@]} -gt 0 ] || levels=(1 2 3 4 5 6 7 8 9)
build=${BUILD_DIR:-$here/build}
for tool in valgrind bc; do command -v $tool >/dev/null || { echo "missing $tool (apt-get install $tool)" >&2; exit 1; }; done
for tool in drux undrux; do [ -x "$build/$tool" ] || { echo "no $build/$tool: build Release first" >&2; exit 1; }; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 8000000 "$corpus/seg0.bin" >"$work/s0"
head -c 4000000 "$corpus/seg1.tar" >"$work/s1"
head -c 12000000 "$corpus/seg2.tar" >"$work/s2"
cat "$work/s0" "$work/s1" "$work/s2" >"$work/plain"
input=$(stat -c %s "$work/plain")

echo "Slice: $input bytes (8 MB of seg0.bin, 4 MB of seg1.tar, 12 MB of seg2.tar), one thread."
echo "Per input byte; caches simulated: 48 KiB L1 data (12-way), 2 MiB L2 (16-way), 64-byte lines."
echo
echo "| level | instructions | L1 data misses | L2 data misses | packed bytes |"
echo "|---|---:|---:|---:|---:|"
per_byte() { echo "scale=3; $1 / $input" | bc; }
for level in "${levels[@]}"; do
  rm -f "$work/packed"
  valgrind --tool=callgrind --cache-sim=yes --D1=49152,12,64 --LL=2097152,16,64 \
    --callgrind-out-file="$work/cg.out" \
    "$build/drux" "-$level" -T 1 -q --segments "$work/s0" "$work/s1" "$work/s2" "$work/packed" \
    >/dev/null 2>"$work/valgrind.log" || { cat "$work/valgrind.log" >&2; exit 1; }
  # The expanded image is the 256-byte header and the three segments.
  "$build/undrux" "$work/packed" "$work/expanded" >/dev/null
  tail -c "$input" "$work/expanded" | cmp -s - "$work/plain" || { echo "-$level did not round-trip" >&2; exit 1; }
  # The summary line lists the counts in the order of the "events:" line.
  read -r ir d1 ll < <(awk '
    /^events:/ { for (i = 2; i <= NF; ++i) column[$i] = i }
    /^summary:/ { print $column["Ir"], $column["D1mr"] + $column["D1mw"], $column["DLmr"] + $column["DLmw"] }' "$work/cg.out")
  printf "| \`-%s\` | %.2f | %.3f | %.3f | %s |\n" "$level" "$(per_byte "$ir")" "$(per_byte "$d1")" "$(per_byte "$ll")" \
    "$(stat -c %s "$work/packed" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')"
done
