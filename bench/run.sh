#!/usr/bin/env bash
# Builds the benchmark twice, from this tree and from the plain first version of the computation
# (commit $VARNHOLT_BASELINE), and runs both on the same pairs, one right after the other.
#
#   bash bench/run.sh [FIRST SECOND DELTA]...      (default pairs: see bench/varnholt_bench.cpp)
#
# BUILD_DIR (default build-bench) holds both builds. VARNHOLT_THREADS passes to every run.
set -euo pipefail
cd "$(dirname "$0")/.."
baseline=${VARNHOLT_BASELINE:-ff6e09e}
build=${BUILD_DIR:-build-bench}
jobs=${VARNHOLT_JOBS:-$(nproc)}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVARNHOLT_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target varnholt_bench >/dev/null

# The earlier version's own sources with this benchmark dropped in: it uses only the public API.
before_src=$build/baseline-$baseline
if [[ ! -d $before_src ]]; then
  mkdir -p "$before_src"
  git archive "$baseline" | tar -x -C "$before_src"
fi
cp bench/varnholt_bench.cpp bench/CMakeLists.txt "$before_src/bench/"
cmake -S "$before_src" -B "$before_src/build" -DCMAKE_BUILD_TYPE=Release -DVARNHOLT_TESTS=OFF \
  >/dev/null
cmake --build "$before_src/build" -j"$jobs" --target varnholt_bench >/dev/null

"$build/bench/varnholt_bench" --data "$PWD/../shared/data" \
  --compare "$before_src/build/bench/varnholt_bench" "$@"
