#!/usr/bin/env bash
# Whole-process expansion benchmark: undrux against common decompressors on the same
# plain image, each writing its output to a file in the corpus folder, with `cat` as the
# floor. Prints a markdown table (packed size, median wall and CPU time, throughput,
# peak memory, and undrux's ratio to each).
#
# Usage: bench/expand_table.sh CORPUS_DIR [ROUNDS]
#   CORPUS_DIR holds image.raw (build it with the shared make-corpus script).
#   Needs: hyperfine, /usr/bin/time, gzip, libdeflate-gunzip, brotli, lz4, xz, and a
#   Release build of undrux and drux in build/ (or set BUILD_DIR).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:?usage: expand_table.sh CORPUS_DIR [ROUNDS]}
rounds=${2:-5}
build=${BUILD_DIR:-$here/build}
undrux=$build/undrux
drux=$build/drux
image=$corpus/image.raw
[ -f "$image" ] || { echo "no $image: build the corpus first" >&2; exit 1; }
for tool in hyperfine gzip libdeflate-gunzip brotli lz4 xz; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install hyperfine libdeflate-tools brotli lz4 xz-utils)" >&2; exit 1; }
done

# Pack once per tool at its default level; reuse packed files that are newer than the image.
pack() {  # pack OUT CMD...
  local out=$1; shift
  if [ ! -s "$out" ] || [ "$out" -ot "$image" ]; then "$@" > "$out.tmp" && mv "$out.tmp" "$out"; fi
}
"$drux" "$image" "$corpus/image.drux" >/dev/null
pack "$corpus/image.raw.gz" gzip -6 -c "$image"
pack "$corpus/image.raw.br" brotli -c "$image"
pack "$corpus/image.raw.lz4" lz4 -c "$image"
pack "$corpus/image.raw.xz" xz -6 -T1 -c "$image"

declare -A cmd packed
cmd[undrux]="$undrux $corpus/image.drux $corpus/out.undrux";            packed[undrux]=$corpus/image.drux
cmd[gzip]="gzip -dc $corpus/image.raw.gz > $corpus/out.gzip";          packed[gzip]=$corpus/image.raw.gz
cmd[libdeflate]="libdeflate-gunzip -c $corpus/image.raw.gz > $corpus/out.libdeflate"; packed[libdeflate]=$corpus/image.raw.gz
cmd[brotli]="brotli -dc $corpus/image.raw.br > $corpus/out.brotli";    packed[brotli]=$corpus/image.raw.br
cmd[lz4]="lz4 -dc $corpus/image.raw.lz4 > $corpus/out.lz4";            packed[lz4]=$corpus/image.raw.lz4
cmd[xz]="xz -dc $corpus/image.raw.xz > $corpus/out.xz";                packed[xz]=$corpus/image.raw.xz
cmd[cat]="cat $image > $corpus/out.cat";                                packed[cat]=$image
order=(undrux gzip libdeflate brotli lz4 xz cat)

# Correctness first: every tool must give back the plain image (undrux restores the
# header with byte 12 cleared, which the corpus image already has).
for t in "${order[@]}"; do
  bash -c "${cmd[$t]}" >/dev/null
  cmp -s "$corpus/out.$t" "$image" || { echo "$t did not reproduce the image" >&2; exit 1; }
done

results=$(mktemp -d)
args=()
for t in "${order[@]}"; do args+=(-n "$t" "${cmd[$t]}"); done
hyperfine --warmup 1 --runs "$rounds" --export-json "$results/times.json" "${args[@]}" >/dev/null
for t in "${order[@]}"; do
  /usr/bin/time -f "%M" -o "$results/$t.mem" bash -c "${cmd[$t]}" >/dev/null
  stat -c %s "${packed[$t]}" > "$results/$t.size"
done

python3 - "$results" "$(stat -c %s "$image")" "${order[@]}" <<'PY'
import json, statistics, sys
res, plain, order = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
runs = {r["command"]: r for r in json.load(open(f"{res}/times.json"))["results"]}
row = {}
for t in order:
    r = runs[t]
    wall = statistics.median(r["times"])
    cpu = r["user"] + r["system"]
    row[t] = dict(size=int(open(f"{res}/{t}.size").read()), wall=wall, cpu=cpu,
                  mem=int(open(f"{res}/{t}.mem").read()) / 1024)
u = row["undrux"]
print(f"Plain image: {plain:,} bytes; {len(runs['undrux']['times'])} rounds; medians.\n")
print("| tool | packed bytes | wall s | CPU s | MB/s | peak MiB | undrux wall / tool wall |")
print("|---|---:|---:|---:|---:|---:|---:|")
for t in order:
    r = row[t]
    print(f"| {t} | {r['size']:,} | {r['wall']:.3f} | {r['cpu']:.3f} | {plain / r['wall'] / 1e6:.0f} | "
          f"{r['mem']:.0f} | {u['wall'] / r['wall']:.2f} |")
PY
rm -rf "$results" "$corpus"/out.*
