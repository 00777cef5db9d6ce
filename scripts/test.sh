#!/usr/bin/env bash
# Installs what is missing, builds varnholt with its tests and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-build}
jobs=${VARNHOLT_JOBS:-$(nproc)}  # parallel compiles and tests
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVARNHOLT_WERROR="${VARNHOLT_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
