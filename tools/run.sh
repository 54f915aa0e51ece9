#!/usr/bin/env bash
# Builds undrux (Release, in build/) and runs it.
#   bash tools/run.sh                 expands samples/sample.img into out/sample.expanded
#   bash tools/run.sh PACKED OUT      expands PACKED into OUT
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build -j2 undrux >/dev/null

if [ $# -eq 0 ]; then
  mkdir -p out
  set -- samples/sample.img out/sample.expanded
  echo "undrux $*"
fi
exec build/undrux "$@"
