#!/usr/bin/env bash
# Builds a release build and runs every benchmark (not part of the tests).
# Set-up and the build run on the host's network (set-up needs the package
# registry); the benchmarks then run again in this script, inside a network
# namespace with only loopback, so their nodes, nginx and libtorrent reach
# nothing else and the namespace's counters hold only their own traffic.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/loopback_namespace.sh

build=build/bench
in_namespace_flag=--in-loopback-namespace

if [ "${1:-}" = "$in_namespace_flag" ]; then
  shift
  claim_loopback_namespace bench.sh "$in_namespace_flag"
  echo "network: the benchmarks run in a loopback-only network namespace"
else
  ./scripts/setup.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)"
  # A new network namespace needs root and unshare; without them the benchmarks run as before.
  if can_unshare_net; then
    exec unshare --net -- "$PWD/$(basename "$0")" "$in_namespace_flag" "$@"
  fi
  echo "network: the benchmarks run with the host's network (no loopback-only namespace: unshare --net needs root)"
fi

for b in "$build"/bench/*_bench; do
  [ -x "$b" ] && "$b" "$@"
done
