#!/usr/bin/env bash
# The nearest-shape search at scale: a collection of COUNT mesh variants (bench/make_collection.py,
# made in WORK and not kept), prepared into a cache by varnholt-matrix --prepare-only (timed), then
# QUERIES other variants asked for their k = 1 and k = 10 nearest shapes, each answer checked
# against the brute-force row searched in the same run on the same threads (nearest_bench).
#
#   bash bench/nearest.sh [COUNT] [QUERIES] [THREADS] [DELTA] [WORK]
#
# Defaults: 10000 shapes, 100 queries, 4 threads, delta 0.1, WORK build-bench-nearest/. The
# programs are those of the build folder BUILD (default build/), built first.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-10000}
queries=${2:-100}
threads=${3:-4}
delta=${4:-0.1}
work=${5:-build-bench-nearest}
build=${BUILD:-build}
cmake --build "$build" -j"$threads" --target varnholt-matrix nearest_bench >/dev/null
collection=$work/collection-$count
mkdir -p "$work"
[[ -f $collection/meshes.txt ]] || /usr/bin/python3 bench/make_collection.py "$collection" "$count" 1
[[ -f $work/queries/meshes.txt ]] || /usr/bin/python3 bench/make_collection.py "$work/queries" "$queries" 2
cache=$work/cache-$count-d$delta
mkdir -p "$cache"
echo "preparing $count shapes at delta $delta on $threads threads:"
/usr/bin/time -f "  %e s wall, %M KiB peak" "$build/src/matrix/varnholt-matrix" -d "$delta" \
  -t "$threads" -l "$collection/meshes.txt" -c "$cache" --prepare-only
echo "preparations: $(du -sb --apparent-size "$cache" | cut -f1) bytes in $(ls "$cache" | wc -l) files"
mapfile -t query_files < <(head -n "$queries" "$work/queries/meshes.txt")
"$build/bench/nearest_bench" -d "$delta" -c "$cache" -l "$collection/meshes.txt" -t "$threads" \
  -k 1 -k 10 "${query_files[@]}"
