#!/usr/bin/env bash
# Builds with AddressSanitizer and UBSan, runs every test, then runs each fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh

jobs=$(nproc)
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 || status=$?

# Fuzz targets: clang with libFuzzer, each run for a bounded time.
fuzz_build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_FUZZ=ON >/dev/null
cmake --build "$fuzz_build" -j "$jobs"
fuzz_seconds=${ZV_FUZZ_SECONDS:-30}
fuzz_pass=0; fuzz_fail=0
for target in "$fuzz_build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$fuzz_build/corpus/$name"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/$name"
  [ -d "$seeds" ] || seeds=""
  echo "fuzz: $name for ${fuzz_seconds}s"
  if "$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=0 \
       "$corpus" $seeds > "$fuzz_build/$name.log" 2>&1; then
    fuzz_pass=$((fuzz_pass + 1))
  else
    fuzz_fail=$((fuzz_fail + 1)); status=1
    tail -n 60 "$fuzz_build/$name.log"
  fi
done
echo "fuzz: $fuzz_pass passed, $fuzz_fail failed"
exit $status
