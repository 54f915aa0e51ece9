#!/usr/bin/env bash
# Packing benchmark: drux at several levels against gzip -6, xz -6, brotli -q 5 and lz4
# on the same plain image, one thread each, in one run. Every drux output is expanded
# with undrux and compared before its row is printed. Times are medians of RUNS runs
# (default 3).
#
# Usage: bench/pack_table.sh CORPUS_DIR [LEVELS...]   (default levels: 1 3 9)
#   CORPUS_DIR holds image.raw (build it with the shared make-corpus script).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:?usage: pack_table.sh CORPUS_DIR [LEVELS...]}
shift
levels=("$@")
[ ${#levels[@]} -gt 0 ] || levels=(1 3 9)
build=${BUILD_DIR:-$here/build}
image=$corpus/image.raw
[ -f "$image" ] || { echo "no $image: build the corpus first" >&2; exit 1; }

runs=${RUNS:-3}

# timed NAME OUTFILE CMD... -> "name size seconds": the median wall time of $runs runs;
# a command taking over 20 s runs once, as one run of it dwarfs the noise.
timed() {
  local name=$1 out=$2; shift 2
  local times=() start end
  for ((run = 0; run < runs; ++run)); do
    start=$(date +%s.%N)
    bash -c "$*"
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
    (( $(echo "${times[-1]} > 20" | bc) )) && break
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{t[NR] = $1} END {print t[int((NR + 1) / 2)]}')
  echo "$name $(stat -L -c %s "$out") $median"
}

rows=()
rows+=("$(timed 'gzip -6' "$corpus/p.gz" "gzip -6 -c $image > $corpus/p.gz")")
rows+=("$(timed 'xz -6' "$corpus/p.xz" "xz -6 -T1 -c $image > $corpus/p.xz")")
rows+=("$(timed 'brotli -q 5' "$corpus/p.br" "brotli -q 5 -c $image > $corpus/p.br")")
rows+=("$(timed 'lz4' "$corpus/p.lz4" "lz4 -c $image > $corpus/p.lz4")")
for level in "${levels[@]}"; do
  rows+=("$(timed "drux -$level" "$corpus/p.drux" "$build/drux -$level -T 1 $image $corpus/p.drux >/dev/null")")
  "$build/undrux" "$corpus/p.drux" "$corpus/p.out" >/dev/null
  cmp -s "$corpus/p.out" "$image" || { echo "drux -$level did not round-trip" >&2; exit 1; }
done
rm -f "$corpus"/p.*

python3 - "$(stat -L -c %s "$image")" "${rows[@]}" <<'PY'
import sys
plain = int(sys.argv[1])
rows = [r.rsplit(" ", 2) for r in sys.argv[2:]]
ref = {name: (int(size), float(sec)) for name, size, sec in rows}
gz_size, gz_time = ref["gzip -6"]
xz_size, _ = ref["xz -6"]
print(f"Plain image: {plain:,} bytes, one thread.\n")
print("| packer | packed bytes | ratio | seconds | MB/s | size / gzip -6 | time / gzip -6 | size / xz -6 |")
print("|---|---:|---:|---:|---:|---:|---:|---:|")
for name, size, sec in rows:
    size, sec = int(size), float(sec)
    print(f"| {name} | {size:,} | {plain / size:.3f} | {sec:.2f} | {plain / sec / 1e6:.0f} | "
          f"{size / gz_size:.3f} | {sec / gz_time:.3f} | {size / xz_size:.3f} |")
PY
