#!/usr/bin/env bash
# Packing benchmark: drux at several levels against gzip -6, xz -6, brotli -q 5 and lz4
# on the same plain image, one thread each, in one run. Every drux output is expanded
# with undrux and compared before its row is printed. Times are medians of RUNS rounds
# (default 5).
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

runs=${RUNS:-5}

# The packers, each with its own output file.
names=('gzip -6' 'xz -6' 'brotli -q 5' 'lz4')
# OUT stands for the packer's output file.
cmds=("gzip -6 -c $image > OUT" "xz -6 -T1 -c $image > OUT" "brotli -q 5 -c $image > OUT" "lz4 -c $image > OUT")
for level in "${levels[@]}"; do
  names+=("drux -$level")
  cmds+=("$build/drux -$level -T 1 -f $image OUT > /dev/null")
done
count=${#names[@]}

# The packers run in turn, round after round, so that a change in the machine's speed
# (it is shared) hits all of them alike; each time is the median of its rounds. A packer
# taking over 20 s runs in the first round only: one run of it dwarfs the noise.
# Every run starts from the same state: no packer's output left, the deletions synced
# (untimed). Each packer then writes a new file (drux syncs only an output that replaces
# an older one), and no run finds the page cache full of the others' outputs, which on a
# virtual machine that hands freed memory back to its host leaves a run only memory the
# host has taken back, at a host fault per page on first touch (see README.md).
# Each output is measured, and drux's expanded and compared, after its first run.
declare -A times sizes
for ((round = 0; round < runs; ++round)); do
  for ((i = 0; i < count; ++i)); do
    if ((round > 0)); then (( $(echo "${times[$i]%% *} > 20" | bc) )) && continue; fi
    rm -f "$corpus"/p.*
    sync
    start=$(date +%s.%N)
    bash -c "${cmds[$i]//OUT/$corpus/p.$i}"
    end=$(date +%s.%N)
    times[$i]="${times[$i]:-}$(echo "$end - $start" | bc) "
    if ((round == 0)); then
      sizes[$i]=$(stat -L -c %s "$corpus/p.$i")
      if [[ ${names[$i]} == drux* ]]; then
        "$build/undrux" "$corpus/p.$i" "$corpus/p.out" >/dev/null
        cmp -s "$corpus/p.out" "$image" || { echo "${names[$i]} did not round-trip" >&2; exit 1; }
      fi
    fi
  done
done
rm -f "$corpus"/p.*

rows=()
for ((i = 0; i < count; ++i)); do
  median=$(printf '%s\n' ${times[$i]} | sort -g | awk '{t[NR] = $1} END {print t[int((NR + 1) / 2)]}')
  rows+=("${names[$i]} ${sizes[$i]} $median")
done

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
