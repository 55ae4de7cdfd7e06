#!/usr/bin/env bash
# Builds a release build and runs the console host of the core.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_TESTS=OFF -DZV_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target zvnode
exec "$build/tools/zvnode" "$@"
