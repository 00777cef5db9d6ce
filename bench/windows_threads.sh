#!/usr/bin/env bash
# The Windows exe under Wine on one thread and on its default thread count (one per hardware
# thread), on real mesh pairs: threads must never make it slower.
#
#   bench/windows_threads.sh [--vs EARLIER_EXE] EXE [DATA_DIR] [FIRST SECOND DELTA]...
#
# DATA_DIR defaults to ../shared/data beside the checkout; pairs name meshes without .off (one
# delta for both graphs); default wuson bunny 0.05 and bunny wuson 0.03. Each pair runs RUNS
# times (default 3) per setting, the settings taking turns (with --vs, the earlier exe's two
# settings too), and the medians are compared. Columns: wall seconds on one thread and on the
# default count, their ratio (below 1: the threads help), and the peak memory of each (the
# largest resident set, MiB).
#
# The exe's clock cannot be frozen (libfaketime hangs Wine's loader), so every run draws its own
# base points and a median mixes searches of different lengths: take RUNS of 5 or more.
set -euo pipefail

earlier=
if [ "${1:-}" = --vs ]; then
  earlier=${2:?--vs needs an exe}
  shift 2
fi
exe=${1:?usage: bench/windows_threads.sh [--vs EARLIER_EXE] EXE [DATA_DIR] [FIRST SECOND DELTA]...}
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

# A Wine prefix and a persistent wineserver of this script's own: no run waits for a server to
# start or to shut down, and no other Wine session shares it.
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX=$scratch/wine
mkdir -p "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null; rm -rf "$scratch"' EXIT
wineserver -p
wineboot -i </dev/null >/dev/null 2>&1

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# run EXE THREADS FIRST SECOND DELTA: leaves the run's wall seconds and peak KiB in
# $scratch/time (THREADS empty: the default count).
run() {
  /usr/bin/time -f "%e %M" -o "$scratch/time" env VARNHOLT_THREADS="$2" \
    wine "$1" -g "$data/$3.off" -G "$data/$4.off" -d "$5" -D "$5" -r "$scratch/result.txt" \
    >"$scratch/out.txt" 2>"$scratch/err.txt" ||
    { echo "the run failed: $(cat "$scratch/err.txt")" >&2; exit 1; }
}

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
mib() { echo "$1 / 1024" | bc -l; }

exes=("$exe")
names=(this)
if [ -n "$earlier" ]; then
  exes+=("$earlier")
  names+=(earlier)
fi
printf '%-24s %-8s %9s %9s %7s %10s %10s\n' pair exe "1 thread" default ratio "MiB 1" "MiB all"
for ((p = 0; p < ${#pairs[@]}; p += 3)); do
  first=${pairs[p]} second=${pairs[p + 1]} delta=${pairs[p + 2]}
  declare -A seconds=() peaks=()
  for ((r = 0; r < runs; r++)); do
    for e in "${!exes[@]}"; do
      for threads in 1 ""; do
        run "${exes[e]}" "$threads" "$first" "$second" "$delta"
        read -r wall peak <"$scratch/time"
        seconds[$e,$threads]+="$wall " peaks[$e,$threads]+="$peak "
      done
    done
  done
  for e in "${!exes[@]}"; do
    # shellcheck disable=SC2086  # the lists split into their numbers
    {
      one=$(median ${seconds[$e,1]}) all=$(median ${seconds[$e,]})
      peak1=$(median ${peaks[$e,1]}) peakAll=$(median ${peaks[$e,]})
    }
    printf '%-24s %-8s %9.2f %9.2f %7.2f %10.1f %10.1f\n' "$first/$second $delta" "${names[e]}" \
      "$one" "$all" "$(echo "$all / $one" | bc -l)" "$(mib "$peak1")" "$(mib "$peakAll")"
  done
  unset seconds peaks
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
