#!/usr/bin/env bash
# Long fuzzing runs: each named target (default: all) runs for SECONDS on a working corpus
# seeded from the build's seeds and the kept findings, and its closing statistics are
# printed. Findings land in WORK/<target>/crash-* and stop that target's run.
#
# Usage: fuzz/deep_run.sh BUILD_FUZZ_DIR WORK SECONDS [TARGET...]
#   BUILD_FUZZ_DIR is a tree configured with -DDRUX_BUILD_FUZZ=ON and built.
#   Targets run side by side: name at most as many as there are cores.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: deep_run.sh BUILD_FUZZ_DIR WORK SECONDS [TARGET...]}
work=${2:?usage}
seconds=${3:?usage}
shift 3
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(segment fse_ncount huffman block expand roundtrip)

# The round trip reaches block splitting, long matches and several blocks per frame only
# with inputs of a few hundred KiB; the decoders find their faults in small inputs.
max_len() { case $1 in roundtrip) echo 262144 ;; expand) echo 65536 ;; *) echo 16384 ;; esac; }

pids=()
for target in "${targets[@]}"; do
  corpus=$work/$target/corpus
  mkdir -p "$corpus"
  cp -n "$build"/fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  cp -n "$here"/fuzz/regressions/"$target"-* "$corpus"/ 2>/dev/null || true
  # Without len_control=0 libFuzzer grows its length limit slowly from small inputs and
  # would not reach the largest in a run of this length.
  "$build"/fuzz/fuzz_"$target" -max_total_time="$seconds" -max_len="$(max_len "$target")" -len_control=0 -timeout=60 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/$target/" "$corpus" \
    > "$work/$target/log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then status=1; echo "fuzz_${targets[$i]}: stopped on a finding (see $work/${targets[$i]}/)"; fi
done
for target in "${targets[@]}"; do
  echo "== $target"
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$work/$target/log" | sed 's/^/  /' || true
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$work/$target/log" | sed 's/^/  /' || true
  echo "  corpus: $(ls "$work/$target/corpus" | wc -l) inputs"
done
exit $status
