#!/usr/bin/env bash
# varnholt-matrix's thread budget against the library's threads off: the same collection with
# --threads THREADS, once with VARNHOLT_THREADS=1 (one thread inside each shape and pair, as
# before the budget) and once without (the budget spreads a shape left alone over the threads
# the others leave). Wall and CPU times from /usr/bin/time; the two runs' matrix and long table
# must be the same bytes.
#
#   bash bench/thread_budget_bench.sh [BUILD_DIR [THREADS [DELTA]]]   (defaults: build 8 0.02)
#
# The meshes are those of ../shared/data named in MESHES (default: one large, two small).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
threads=${2:-8}
delta=${3:-0.02}
data=${DATA_DIR:-../shared/data}
read -r -a names <<<"${MESHES:-fandisk_large bull snowden_lo}"
cmake --build "$build" -j4 --target varnholt-matrix >/dev/null
matrix=$build/src/matrix/varnholt-matrix
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
meshes=()
for n in "${names[@]}"; do meshes+=("$data/$n.off"); done

run() {  # label, then the environment's VARNHOLT_THREADS setting or "unset"
  local label=$1 setting=$2
  local env_args=(-u VARNHOLT_THREADS)
  [[ $setting != unset ]] && env_args=(VARNHOLT_THREADS="$setting")
  env "${env_args[@]}" /usr/bin/time -f "$label: wall %e s, CPU %U s user, peak %M KB" \
    "$matrix" -d "$delta" -t "$threads" -o "$work/$label.csv" -p "$work/$label-pairs.csv" \
    "${meshes[@]}" 2>&1 >/dev/null | tail -1
}

echo "varnholt-matrix -t $threads -d $delta on ${names[*]} (load: $(cut -d' ' -f1-3 /proc/loadavg))"
run library-threads-off 1
run budget unset
cmp "$work/library-threads-off.csv" "$work/budget.csv"
cmp "$work/library-threads-off-pairs.csv" "$work/budget-pairs.csv"
echo "the same matrix and long table"
