#!/usr/bin/env bash
# Expansion of a multi-gigabyte image: undrux against `lz4 -dc` of the same plain bytes,
# each writing a file in one work folder. The tools run in turn, round after round; before
# each run both outputs are deleted (so that neither pays for truncating the last one, and
# both start from the same state) and dirty pages are synced. Prints the medians of wall, user and system time, peak memory
# and page faults, one `strace -c` breakdown of undrux's system calls, and checks once
# that undrux's output is the 256-byte header followed by s0, s1 and s2.
#
# Usage: bench/big_image_table.sh CORPUS [ROUNDS]
#   CORPUS is either a directory holding s0 s1 s2 (the big image's plain segments), or
#   the corpus that make-corpus built, from which MAKE_BIG_IMAGE (default
#   /work/shared/bench/make-big-image) writes s0 s1 s2 into WORK_DIR unless they are
#   there already. WORK_DIR (default BUILD_DIR/big-bench, BUILD_DIR default build/) takes
#   the packed files and the outputs: about 10 GB. ROUNDS defaults to 5.
#   Needs: a Release build of undrux (and of drux, to pack) in BUILD_DIR, lz4, strace, python3,
#   /usr/bin/time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:?usage: big_image_table.sh CORPUS [ROUNDS]}
rounds=${2:-5}
build=${BUILD_DIR:-$here/build}
work=${WORK_DIR:-$build/big-bench}
make_big=${MAKE_BIG_IMAGE:-/work/shared/bench/make-big-image}
undrux=$build/undrux
drux=$build/drux
[ -x "$undrux" ] || { echo "no $undrux: build Release first" >&2; exit 1; }
for tool in lz4 strace python3; do command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }; done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (apt-get install time)" >&2; exit 1; }
mkdir -p "$work"

if [ -f "$corpus/s0" ] && [ -f "$corpus/s1" ] && [ -f "$corpus/s2" ]; then
  segments=$corpus
else
  segments=$work
  if [ ! -f "$work/s0" ] || [ ! -f "$work/s1" ] || [ ! -f "$work/s2" ]; then "$make_big" "$corpus" "$work"; fi
fi
s0=$segments/s0 s1=$segments/s1 s2=$segments/s2

# Packed once; repacked when a segment or the packer is newer. Packed files that lie
# beside the segments (big.drux, big.lz4) are used as they are.
stale() {  # stale PACKED DEPENDENCIES...
  local packed=$1; shift
  [ -s "$packed" ] || return 0
  for d in "$@"; do [ "$packed" -ot "$d" ] && return 0; done
  return 1
}
packed_drux=$work/big.drux packed_lz4=$work/big.lz4
if [ -s "$segments/big.drux" ]; then
  packed_drux=$segments/big.drux
elif stale "$packed_drux" "$s0" "$s1" "$s2" "$drux"; then
  [ -x "$drux" ] || { echo "no $drux: build Release first" >&2; exit 1; }
  rm -f "$packed_drux"
  "$drux" -q -T 2 --segments "$s0" "$s1" "$s2" "$packed_drux"
fi
if [ -s "$segments/big.lz4" ]; then
  packed_lz4=$segments/big.lz4
elif stale "$packed_lz4" "$s0" "$s1" "$s2"; then
  cat "$s0" "$s1" "$s2" | lz4 -1 -q > "$packed_lz4.tmp" && mv "$packed_lz4.tmp" "$packed_lz4"
fi

declare -A cmd out
cmd[undrux]="$undrux $packed_drux $work/out.undrux >/dev/null"; out[undrux]=$work/out.undrux
cmd[lz4]="lz4 -dc $packed_lz4 > $work/out.lz4";     out[lz4]=$work/out.lz4
tools=(undrux lz4)
samples=$work/samples.txt
: > "$samples"
for ((r = 1; r <= rounds; r++)); do
  for t in "${tools[@]}"; do
    rm -f "${out[@]}"
    sync
    /usr/bin/time -o "$work/time.txt" -f "%e %U %S %M %R %F" sh -c "${cmd[$t]}"
    echo "$t $(cat "$work/time.txt")" >> "$samples"
  done
done

# lz4 must have written the three segments too, or its times measure less work.
plain=$(($(stat -c %s "$s0") + $(stat -c %s "$s1") + $(stat -c %s "$s2")))
[ "$(stat -c %s "${out[lz4]}")" = "$plain" ] || { echo "lz4 wrote $(stat -c %s "${out[lz4]}") bytes, not $plain" >&2; exit 1; }

rm -f "${out[@]}"
sync
strace -c -w -o "$work/strace.txt" "$undrux" "$packed_drux" "${out[undrux]}" >/dev/null

# The expansion, byte for byte: the 256-byte header, then the three segments as they are.
if [ "$(stat -c %s "$work/out.undrux")" = $((256 + $(stat -c %s "$s0") + $(stat -c %s "$s1") + $(stat -c %s "$s2"))) ] &&
  tail -c +257 "$work/out.undrux" | cmp -s - <(cat "$s0" "$s1" "$s2"); then check=ok; else check=DIFFERS; fi
rm -f "${out[@]}"

python3 - "$samples" "$packed_drux" "$packed_lz4" "$check" "$rounds" <<'PY'
import os, statistics, sys
samples, drux_file, lz4_file, check, rounds = sys.argv[1:]
runs = {}
for line in open(samples):
    t, *v = line.split()
    runs.setdefault(t, []).append([float(x) for x in v])
med = {t: [statistics.median(col) for col in zip(*rs)] for t, rs in runs.items()}
size = {"undrux": os.path.getsize(drux_file), "lz4": os.path.getsize(lz4_file)}
print(f"Big image, {rounds} rounds, tools in turn, both outputs deleted and synced before each run; medians.\n")
print("| tool | packed bytes | wall s | user s | sys s | peak MiB | minor faults | major faults |")
print("|---|---:|---:|---:|---:|---:|---:|---:|")
for t in ("undrux", "lz4"):
    e, u, s, m, minor, major = med[t]
    print(f"| {t} | {size[t]:,} | {e:.2f} | {u:.2f} | {s:.2f} | {m / 1024:.0f} | {minor:,.0f} | {major:,.0f} |")
u, l = med["undrux"], med["lz4"]
print()
print(f"undrux / lz4: wall {u[0] / l[0]:.2f}, sys {u[2] / l[2]:.2f}" if l[0] > 0 and l[2] > 0 else "")
print("undrux walls: " + " ".join(f"{r[0]:.2f}" for r in runs["undrux"]))
print("lz4 walls:    " + " ".join(f"{r[0]:.2f}" for r in runs["lz4"]))
print(f"expansion byte for byte: {check}")
PY
echo
echo "strace -c -w of one undrux run:"
head -12 "$work/strace.txt"
