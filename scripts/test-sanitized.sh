#!/usr/bin/env bash
# Builds varnholt with its tests under AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitize/ and runs the test suite there. Any report ends the test that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-build-sanitize}
jobs=${VARNHOLT_JOBS:-$(nproc)}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNHOLT_SANITIZE=ON \
  -DVARNHOLT_BENCH=OFF -DVARNHOLT_WERROR="${VARNHOLT_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j"$jobs"
# The end-to-end tests freeze the clock with faketime, a preloaded library that then comes
# before the sanitizer runtime; the order does not matter to either.
export ASAN_OPTIONS=${ASAN_OPTIONS:-verify_asan_link_order=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
ctest --test-dir "$build" --output-on-failure -j"$jobs"
