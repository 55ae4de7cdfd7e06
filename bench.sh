#!/usr/bin/env bash
# Builds a release build and runs every benchmark (not part of the tests).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] && "$b" "$@"
done
