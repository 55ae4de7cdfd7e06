#!/usr/bin/env bash
# Builds a release build and runs a console host of the core: zvcore (the
# whole core through _initP2PCore) unless an argument asks for something only
# the transport host zvnode offers; then zvnode.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
build=build/release
host=zvcore
demo=""
for arg in "$@"; do
  case "$arg" in
    --probe-demo) demo=probe; host=zvnode ;;
    --peer-demo) demo=peer ;;
    --link|--link-type|--send) host=zvnode ;;
  esac
done
[ "$demo" = peer ] && host=zvcore
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_TESTS=OFF -DZV_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "$host"
[ "$demo" = probe ] && exec ./scripts/probe_demo.sh "$build/tools/zvnode"
[ "$demo" = peer ] && exec ./scripts/peer_demo.sh "$build/tools/zvcore"
exec "$build/tools/$host" "$@"
