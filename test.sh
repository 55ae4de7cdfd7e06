#!/usr/bin/env bash
# Builds with AddressSanitizer and UBSan, runs every test, then runs each fuzz target briefly.
# Set-up and builds run on the host's network (set-up needs the package registry); the tests
# and fuzz runs then run again in this script, inside a network namespace with only loopback,
# so nothing a test starts can reach another host or the resolver.
#
#   ./test.sh              the whole suite and the fuzz targets (what CI runs)
#   ./test.sh --repeat N   by hand: only the timing- and process-based tests (labels slow and
#                          nodes), each run until it fails or N times; no fuzz runs
set -euo pipefail
cd "$(dirname "$0")"
. scripts/loopback_namespace.sh

jobs=$(nproc)
build=build/test
fuzz_build=build/fuzz
in_namespace_flag=--in-loopback-namespace

in_namespace=0
repeat=0
while [ $# -gt 0 ]; do
  case "$1" in
    "$in_namespace_flag") in_namespace=1 ;;
    --repeat)
      [ $# -ge 2 ] && [[ "$2" =~ ^[1-9][0-9]*$ ]] || { echo "test.sh: --repeat needs a count" >&2; exit 2; }
      repeat=$2; shift ;;
    *) echo "usage: test.sh [--repeat N]" >&2; exit 2 ;;
  esac
  shift
done
pass_on=()
[ "$repeat" -eq 0 ] || pass_on=(--repeat "$repeat")

if [ "$in_namespace" -eq 1 ]; then
  claim_loopback_namespace test.sh "$in_namespace_flag"
  echo "network: the tests run in a loopback-only network namespace"
else
  ./scripts/setup.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=ON >/dev/null
  cmake --build "$build" -j "$jobs"
  if [ "$repeat" -eq 0 ]; then
    # Fuzz targets: clang with libFuzzer.
    CC=clang CXX=clang++ cmake -S . -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_FUZZ=ON >/dev/null
    cmake --build "$fuzz_build" -j "$jobs"
  fi
  # A new network namespace needs root and unshare; without them the tests run as before.
  if can_unshare_net; then
    exec unshare --net -- "$PWD/$(basename "$0")" "$in_namespace_flag" "${pass_on[@]}"
  fi
  echo "network: the tests run with the host's network (no loopback-only namespace: unshare --net needs root)"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
ctest_log="$build/ctest.log"
ctest_args=(--test-dir "$build" --output-on-failure -j "$jobs" --timeout 300)
[ "$repeat" -eq 0 ] || ctest_args+=(-L '^(slow|nodes)$' --repeat "until-fail:$repeat")
set +e
ctest "${ctest_args[@]}" 2>&1 | tee "$ctest_log"
ctest_rc=${PIPESTATUS[0]}
set -e
[ "$ctest_rc" -eq 0 ] || status=1
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$ctest_log" | tail -n 1 || true)
if [ -n "$summary" ]; then
  unit_total=$(echo "$summary" | sed -E 's/.* out of ([0-9]+).*/\1/')
  unit_fail=$(echo "$summary" | sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/')
else
  unit_total=0; unit_fail=0; status=1
fi
# ctest counts a skipped test (a GTEST_SKIP case, a lab case that exits 77) among the passed
# ones and lists it under "did not run"; here it is counted apart and named.
skipped_names=$(awk '/^The following tests did not run:/ { list = 1; next }
                     list && /^[[:space:]]+[0-9]+ - .* \((Skipped|Disabled)\)$/ {
                       sub(/^[[:space:]]+[0-9]+ - /, ""); sub(/ \((Skipped|Disabled)\)$/, ""); print; next }
                     list { list = 0 }' "$ctest_log")
unit_skip=0
[ -z "$skipped_names" ] || unit_skip=$(printf '%s\n' "$skipped_names" | wc -l)
unit_pass=$((unit_total - unit_fail - unit_skip))
echo "tests: $unit_pass passed, $unit_fail failed, $unit_skip skipped"
if [ "$unit_skip" -gt 0 ]; then
  echo "skipped:"
  printf '  %s\n' $skipped_names
fi

if [ "$repeat" -ne 0 ]; then
  echo "total: $unit_pass passed, $unit_fail failed, $unit_skip skipped (each run until it failed, at most $repeat times)"
  exit $status
fi

# Fuzz targets, each run for a bounded time.
fuzz_seconds=${ZV_FUZZ_SECONDS:-30}
fuzz_pass=0; fuzz_fail=0
# The targets run side by side; each is bounded by its own time limit.
declare -A fuzz_pids
for target in "$fuzz_build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$fuzz_build/corpus/$name"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/$name"
  [ -d "$seeds" ] || seeds=""
  echo "fuzz: $name for ${fuzz_seconds}s"
  "$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=0 \
      "$corpus" $seeds > "$fuzz_build/$name.log" 2>&1 &
  fuzz_pids[$name]=$!
done
for name in "${!fuzz_pids[@]}"; do
  if wait "${fuzz_pids[$name]}"; then
    fuzz_pass=$((fuzz_pass + 1))
  else
    fuzz_fail=$((fuzz_fail + 1)); status=1
    echo "fuzz: $name FAILED"
    tail -n 60 "$fuzz_build/$name.log"
  fi
done
echo "fuzz targets: $fuzz_pass passed, $fuzz_fail failed"
echo "total: $((unit_pass + fuzz_pass)) passed, $((unit_fail + fuzz_fail)) failed, $unit_skip skipped"
exit $status
