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
# ---- end of fuzz smoke runs ---------------------------------------------------------

echo "== all tests passed"
