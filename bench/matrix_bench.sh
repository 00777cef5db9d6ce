#!/usr/bin/env bash
# A collection's matrix by varnholt-matrix against varnholt run on every pair of it, in one
# session on one machine:
#   1. varnholt on all K(K-1)/2 pairs, one after the other (the sum of their times);
#   2. the same runs, up to THREADS at once (GNU parallel), for the same cores;
#   3. varnholt-matrix with one thread; 4. varnholt-matrix with THREADS threads.
# Wall times from /usr/bin/time, peak memory as the largest resident set of a process.
#
#   bash bench/matrix_bench.sh [BUILD_DIR [THREADS [DELTA]]]   (defaults: build 8 0.1)
#
# The meshes are those of ../shared/data named in MESHES (default: the eight below). The
# library's own threads are off (VARNHOLT_THREADS=1) in every run, so that THREADS bounds the
# cores used.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
threads=${2:-8}
delta=${3:-0.1}
data=${DATA_DIR:-../shared/data}
read -r -a names <<<"${MESHES:-wuson bunny bull fandisk fandisk_large snowden_lo bunny00 snowden_hi}"
export VARNHOLT_THREADS=1

cmake --build "$build" -j4 --target varnholt varnholt-matrix >/dev/null
varnholt=$build/src/app/varnholt
matrix=$build/src/matrix/varnholt-matrix
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
meshes=()
for n in "${names[@]}"; do meshes+=("$data/$n.off"); done
k=${#meshes[@]}

# "seconds kilobytes" of one timed command, appended to a file.
timed() {
  local log=$1
  shift
  /usr/bin/time -f "%e %M" -a -o "$log" "$@" >/dev/null
}
export -f timed
export varnholt work delta

echo "# varnholt-matrix against varnholt on every pair: K = $k, delta $delta, threads $threads"
echo "# $(nproc) cores; $(date -u +%Y-%m-%d)"

for ((i = 0; i < k; i++)); do
  for ((j = i + 1; j < k; j++)); do echo "${meshes[i]} ${meshes[j]}"; done
done >"$work/pairs"
pairs=$(wc -l <"$work/pairs")

while read -r a b; do
  timed "$work/sequential" "$varnholt" -g "$a" -G "$b" -d "$delta" -D "$delta" -r "$work/r-seq.txt"
done <"$work/pairs"

start=$(date +%s.%N)
parallel --will-cite -j "$threads" --colsep ' ' \
  'timed "$work/parallel" "$varnholt" -g {1} -G {2} -d "$delta" -D "$delta" -r "$work/r-{#}.txt"' \
  <"$work/pairs"
parallel_wall=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')

timed "$work/matrix1" "$matrix" -d "$delta" -t 1 -o "$work/m1.csv" -p "$work/p1.csv" "${meshes[@]}"
timed "$work/matrixN" "$matrix" -d "$delta" -t "$threads" -o "$work/mN.csv" -p "$work/pN.csv" \
  --heatmap "$work/h.svg" "${meshes[@]}"
cmp -s "$work/m1.csv" "$work/mN.csv" || { echo "matrices of 1 and $threads threads differ" >&2; exit 1; }

sum() { awk '{ s += $1 } END { printf "%.1f", s }' "$1"; }
peak() { awk '{ if ($2 > m) m = $2 } END { printf "%.0f", m / 1024 }' "$1"; }
seq_sum=$(sum "$work/sequential")
m1=$(sum "$work/matrix1")
mN=$(sum "$work/matrixN")

printf '| run | wall time (s) | peak memory (MB) |\n|---|---:|---:|\n'
printf '| varnholt, %d pairs one after the other (sum) | %s | %s |\n' "$pairs" "$seq_sum" "$(peak "$work/sequential")"
printf '| varnholt, %d pairs, %d at once | %s | %s per run |\n' "$pairs" "$threads" "$parallel_wall" "$(peak "$work/parallel")"
printf '| varnholt-matrix --threads 1 | %s | %s |\n' "$m1" "$(peak "$work/matrix1")"
printf '| varnholt-matrix --threads %d | %s | %s |\n' "$threads" "$mN" "$(peak "$work/matrixN")"
echo
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
echo "ratio, varnholt sum / varnholt-matrix --threads $threads: $(ratio "$seq_sum" "$mN")"
echo "ratio, varnholt $threads at once / varnholt-matrix --threads $threads: $(ratio "$parallel_wall" "$mN")"
echo "ratio, varnholt sum / varnholt-matrix --threads 1: $(ratio "$seq_sum" "$m1")"
echo
echo "matrix (--threads $threads):"
cat "$work/mN.csv"
echo
echo "pairs:"
cat "$work/pN.csv"
