#!/usr/bin/env bash
# The Windows exe under Wine on one thread and on its default thread count (one per hardware
# thread), on real mesh pairs: threads must never make it slower.
#
#   bench/windows_threads.sh EXE [DATA_DIR] [FIRST SECOND DELTA]...
#
# DATA_DIR defaults to ../shared/data beside the checkout; pairs name meshes without .off (one
# delta for both graphs); default wuson bunny 0.05 and bunny wuson 0.03. Each pair runs RUNS
# times (default 3) per setting, the settings taking turns; the exe's clock cannot be frozen, so
# each run draws its own base points, and the medians are compared. Columns: wall seconds on
# one thread and on the default count, and their ratio (below 1: the threads help).
set -euo pipefail

exe=${1:?usage: bench/windows_threads.sh EXE [DATA_DIR] [FIRST SECOND DELTA]...}
shift
data=$(cd "$(dirname "$0")/../.." && pwd)/shared/data
if (($# % 3 == 1)); then
  data=$1
  shift
fi
pairs=("$@")
((${#pairs[@]})) || pairs=(wuson bunny 0.05 bunny wuson 0.03)
runs=${RUNS:-3}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# seconds THREADS FIRST SECOND DELTA: the wall time of one run (THREADS empty: the default).
seconds() {
  local start end
  start=$(date +%s.%N)
  VARNHOLT_THREADS=$1 wine "$exe" -g "$data/$2.off" -G "$data/$3.off" -d "$4" -D "$4" \
    -r "$scratch/result.txt" >"$scratch/out.txt" 2>"$scratch/err.txt" ||
    { echo "the run failed: $(cat "$scratch/err.txt")" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

printf '%-28s %10s %10s %8s\n' pair "1 thread" default ratio
for ((p = 0; p < ${#pairs[@]}; p += 3)); do
  first=${pairs[p]} second=${pairs[p + 1]} delta=${pairs[p + 2]}
  one=() all=()
  for ((r = 0; r < runs; r++)); do
    one+=("$(seconds 1 "$first" "$second" "$delta")")
    all+=("$(seconds "" "$first" "$second" "$delta")")
  done
  m1=$(median "${one[@]}") ma=$(median "${all[@]}")
  printf '%-28s %10.2f %10.2f %8.2f\n' "$first/$second $delta" "$m1" "$ma" "$(echo "$ma / $m1" | bc -l)"
done
