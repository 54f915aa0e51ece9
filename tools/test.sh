#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a Release build (build/) and an
# AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/). Fails on any test
# failure or sanitizer report.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/setup.sh

# Every sanitizer finding stops the process, so it fails the test that met it; leaks too.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

echo "== Release build"
drux_build build -DCMAKE_BUILD_TYPE=Release -DDRUX_BUILD_TESTS=ON
(cd build && ctest --output-on-failure -j2)

echo "== Sanitizer build"
drux_build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRUX_BUILD_TESTS=ON -DDRUX_SANITIZE=ON
(cd build-asan && ctest --output-on-failure -j2)

# ---- Fuzz smoke runs ---------------------------------------------------------------
# Short, bounded fuzzing runs of the decoder go here (clang, -DDRUX_BUILD_FUZZ=ON).
# Each target replays its seed corpus and the kept findings, then mutates for a few
# seconds; any crash, sanitizer report or broken property fails the run.
echo "== Fuzz smoke runs"
drux_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DDRUX_BUILD_TESTS=OFF -DDRUX_BUILD_FUZZ=ON
for target in segment fse_ncount huffman block expand roundtrip; do
  work=$(mktemp -d)
  cp build-fuzz/fuzz/corpus/"$target"/* "$work"/
  cp fuzz/regressions/"$target"-* "$work"/ 2>/dev/null || true
  echo "-- fuzz_$target"
  if ! build-fuzz/fuzz/fuzz_"$target" -max_total_time=8 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$work"/ "$work" > build-fuzz/fuzz/smoke_"$target".log 2>&1; then
    tail -n 40 build-fuzz/fuzz/smoke_"$target".log
    echo "fuzz smoke run of $target failed; the input is in $work" >&2
    exit 1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE' build-fuzz/fuzz/smoke_"$target".log || true
  rm -rf "$work"
done
# ---- end of fuzz smoke runs ---------------------------------------------------------

echo "== all tests passed"
