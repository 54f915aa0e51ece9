#!/usr/bin/env bash
# Whole-process expansion benchmark: undrux against common decompressors on the same
# plain image, each writing its output to a file in one work folder, with `cat` as the
# floor. The tools run in turn, round after round, so that a disturbance of the machine
# hits all of them alike. Prints a markdown table (packed size, median wall and CPU time,
# throughput, peak memory, undrux's ratio to each) and checks the targets.
#
# Usage: bench/expand_table.sh CORPUS_DIR [ROUNDS]
#   CORPUS_DIR holds image.raw (build it with the shared make-corpus script); it is only
#   read. Packed files and outputs go to WORK_DIR (default: BUILD_DIR/expand-bench).
#   Needs: hyperfine, /usr/bin/time, gzip, libdeflate-gunzip, brotli, lz4, xz, python3,
#   and a Release build of undrux in BUILD_DIR (default: build/). The image is packed
#   with DRUX (default: BUILD_DIR/drux, else the stand-in BUILD_DIR/bench/pack_image from
#   -DDRUX_BUILD_BENCH=ON), called as `DRUX PLAIN PACKED` at its default level.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:?usage: expand_table.sh CORPUS_DIR [ROUNDS]}
rounds=${2:-7}
build=${BUILD_DIR:-$here/build}
work=${WORK_DIR:-$build/expand-bench}
undrux=$build/undrux
drux=${DRUX:-}
if [ -z "$drux" ]; then
  if [ -x "$build/drux" ]; then drux=$build/drux; else drux=$build/bench/pack_image; fi
fi
image=$corpus/image.raw
[ -f "$image" ] || { echo "no $image: build the corpus first" >&2; exit 1; }
[ -x "$undrux" ] || { echo "no $undrux: build undrux first" >&2; exit 1; }
[ -x "$drux" ] || { echo "no packer $drux: build drux, or pack_image with -DDRUX_BUILD_BENCH=ON, or set DRUX" >&2; exit 1; }
for tool in hyperfine gzip libdeflate-gunzip brotli lz4 xz python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install hyperfine libdeflate-tools brotli lz4 xz-utils)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (apt-get install time)" >&2; exit 1; }
mkdir -p "$work"

# Pack once per tool at its default level (brotli excepted, below); reuse packed files that are newer than the
# image (and, for drux, than the packer).
pack() {  # pack OUT CMD...
  local out=$1; shift
  if [ ! -s "$out" ] || [ "$out" -ot "$image" ]; then "$@" > "$out.tmp" && mv "$out.tmp" "$out"; fi
}
if [ ! -s "$work/image.drux" ] || [ "$work/image.drux" -ot "$image" ] || [ "$work/image.drux" -ot "$drux" ]; then
  rm -f "$work/image.drux"  # drux refuses to replace a file without -f
  "$drux" "$image" "$work/image.drux" >/dev/null
fi
pack "$work/image.raw.gz" gzip -6 -c "$image"
# brotli's default quality (11) packs about 2 MB a minute here, so it is packed at 5;
# the quality hardly moves its decoding speed.
pack "$work/image.raw.br" brotli -q 5 -c "$image"
pack "$work/image.raw.lz4" lz4 -c "$image"
pack "$work/image.raw.xz" xz -6 -T1 -c "$image"

declare -A cmd packed
cmd[undrux]="$undrux $work/image.drux $work/out.undrux";                    packed[undrux]=$work/image.drux
cmd[gzip]="gzip -dc $work/image.raw.gz > $work/out.gzip";                   packed[gzip]=$work/image.raw.gz
cmd[libdeflate]="libdeflate-gunzip -c $work/image.raw.gz > $work/out.libdeflate"; packed[libdeflate]=$work/image.raw.gz
cmd[brotli]="brotli -dc $work/image.raw.br > $work/out.brotli";             packed[brotli]=$work/image.raw.br
cmd[lz4]="lz4 -dc $work/image.raw.lz4 > $work/out.lz4";                     packed[lz4]=$work/image.raw.lz4
cmd[xz]="xz -dc $work/image.raw.xz > $work/out.xz";                         packed[xz]=$work/image.raw.xz
cmd[cat]="cat $image > $work/out.cat";                                       packed[cat]=$image
order=(undrux gzip libdeflate brotli lz4 xz cat)

# Correctness first: every tool must give back the plain image (undrux restores the
# header with byte 12 cleared, which the corpus image already has). This run also warms
# the page cache for every packed file.
for t in "${order[@]}"; do
  bash -c "${cmd[$t]}" >/dev/null
  cmp -s "$work/out.$t" "$image" || { echo "$t did not reproduce the image" >&2; exit 1; }
done

results=$(mktemp -d)
trap 'rm -rf "$results" "$work"/out.*' EXIT
# Every run starts from the same state: no output in the work folder, all deletions
# synced (untimed). Each run then writes a new file, as the packing table does: replacing
# a 106 MB file would charge every tool some 50 ms for the kernel dropping the old file's
# pages and, on ext4, flushing the file when it is closed, none of which is expansion.
# The other tools' outputs go too, because on a virtual machine that hands freed memory
# back to its host, 600 MB of them held in the page cache leave a run only memory the host
# has taken back, which costs it a host fault per page on first touch (see README.md).
args=()
for t in "${order[@]}"; do args+=(--prepare "rm -f $work/out.* && sync"); done
for t in "${order[@]}"; do args+=(-n "$t" "${cmd[$t]}"); done
for ((r = 0; r < rounds; r++)); do
  hyperfine --runs 1 --export-json "$results/round$r.json" "${args[@]}" >/dev/null 2>&1
done
for t in "${order[@]}"; do
  /usr/bin/time -f "%M" -o "$results/$t.mem" bash -c "${cmd[$t]}" >/dev/null
  stat -c %s "${packed[$t]}" > "$results/$t.size"
done

# The largest segment, for the memory target.
largest=$(python3 -c 'import struct,sys; h=open(sys.argv[1],"rb").read(256); print(max(struct.unpack_from("<I",h,24+16*i)[0] for i in range(3)))' "$image")

python3 - "$results" "$(stat -c %s "$image")" "$rounds" "$largest" "${order[@]}" <<'PY'
import glob, json, statistics, sys
res, plain, rounds, largest, order = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5:]
wall, cpu = {t: [] for t in order}, {t: [] for t in order}
for path in glob.glob(f"{res}/round*.json"):
    for r in json.load(open(path))["results"]:
        wall[r["command"]].append(r["times"][0])
        cpu[r["command"]].append(r["user"] + r["system"])
row = {}
for t in order:
    row[t] = dict(size=int(open(f"{res}/{t}.size").read()), wall=statistics.median(wall[t]),
                  cpu=statistics.median(cpu[t]), mem=int(open(f"{res}/{t}.mem").read()) * 1024)
u = row["undrux"]
print(f"Plain image: {plain:,} bytes; {rounds} rounds, tools in turn; medians.\n")
print("| tool | packed bytes | wall s | CPU s | MB/s | peak MiB | undrux wall / tool wall |")
print("|---|---:|---:|---:|---:|---:|---:|")
for t in order:
    r = row[t]
    print(f"| {t} | {r['size']:,} | {r['wall']:.3f} | {r['cpu']:.3f} | {plain / r['wall'] / 1e6:.0f} | "
          f"{r['mem'] / 2**20:.0f} | {u['wall'] / r['wall']:.2f} |")

print()
for t in ("undrux", "lz4", "gzip"):
    print(f"{t} walls: " + " ".join(f"{w:.3f}" for w in sorted(wall[t])))

memory_limit = u["size"] + largest + 4 * 2**20
checks = [
    ("undrux wall <= 0.22 x gzip", u["wall"] / row["gzip"]["wall"], 0.22),
    ("undrux wall <= 0.85 x lz4", u["wall"] / row["lz4"]["wall"], 0.85),
    ("packed <= 0.90 x gzip -6 size", u["size"] / row["gzip"]["size"], 0.90),
    ("peak memory <= packed + largest segment + 4 MiB", u["mem"] / memory_limit, 1.0),
]
print("\n| target | measured | limit | met |")
print("|---|---:|---:|---|")
for name, value, limit in checks:
    print(f"| {name} | {value:.3f} | {limit:.2f} | {'yes' if value <= limit else 'NO'} |")
PY
