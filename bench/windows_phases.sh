#!/usr/bin/env bash
# The Windows exe's phases against the Linux program's, on one thread and on the same base
# points, on real mesh pairs.
#
#   bench/windows_phases.sh EXE LINUX_PROGRAM [DATA_DIR] [FIRST SECOND DELTA]...
#
# DATA_DIR defaults to ../shared/data beside the checkout; pairs name meshes without .off (one
# delta for both graphs); default wuson bunny 0.03 and bunny00 snowden_hi 0.05. Each program
# runs on a terminal (`script -T`), so that it shows its progress line, and the phases are timed
# from when each phase's line reached the terminal (bench/phase_times.py). The exe's clock
# cannot be frozen (libfaketime hangs Wine's loader): the Linux program runs with the Windows C
# runtime's generator (tests/windows/msvcrt_rand.c) and its clock frozen at each second of the
# exe's run until it draws the exe's base points, and then must write the exe's result file.
# Each pair runs RUNS times (default 3); the table gives the medians of each phase, Windows,
# Linux and their ratio, and each side's peak memory (the largest resident set, MiB; the exe's
# is Wine's process).
set -euo pipefail

usage="usage: bench/windows_phases.sh EXE LINUX_PROGRAM [DATA_DIR] [FIRST SECOND DELTA]..."
here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "${1:?$usage}")
linux=$(realpath "${2:?$usage}")
shift 2
data=$(cd "$here/../.." && pwd)/shared/data
if (($# % 3 == 1)); then
  data=$1
  shift
fi
pairs=("$@")
((${#pairs[@]})) || pairs=(wuson bunny 0.03 bunny00 snowden_hi 0.05)
runs=${RUNS:-3}
scratch=$(mktemp -d)
phases=(diameters sampling rows diagrams search)

export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX=$scratch/wine
mkdir -p "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null; rm -rf "$scratch"' EXIT
wineserver -p
wineboot -i </dev/null >/dev/null 2>&1

msvcrt_rand=$scratch/msvcrt_rand.so
cc -shared -fPIC -O2 -o "$msvcrt_rand" "$here/../tests/windows/msvcrt_rand.c"
faketime_library=$(dpkg -L "libfaketime:$(dpkg --print-architecture)" 2>/dev/null |
  grep '/libfaketime\.so\.1$' | head -1)
[ -n "$faketime_library" ] || { echo "windows_phases: libfaketime is not installed" >&2; exit 1; }

# record DIR COMMAND...: runs COMMAND on a terminal in the fresh folder DIR on one thread; leaves
# there its transcript, the transcript's timing, the peak memory in KiB (peak) and result.txt.
record() {
  local dir=$1
  shift
  rm -rf "$dir" && mkdir -p "$dir"
  (cd "$dir" && VARNHOLT_THREADS=1 script -q -e -T timing \
    -c "$(printf '%q ' /usr/bin/time -f %M -o peak "$@")" transcript </dev/null >/dev/null) ||
    { echo "windows_phases: the run failed: $*" >&2; exit 1; }
}

# The base points (lines 14 to 18 of a result file), without Wine's \r.
base_points() { sed -n '14,18p' "$1" | tr -d '\r'; }

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-26s %-10s %9s %9s %7s\n' pair phase windows linux ratio
for ((p = 0; p < ${#pairs[@]}; p += 3)); do
  first=${pairs[p]} second=${pairs[p + 1]} delta=${pairs[p + 2]}
  arguments=(-g "$data/$first.off" -G "$data/$second.off" -d "$delta" -D "$delta" -r result.txt)
  declare -A seconds=()
  peaks_windows=() peaks_linux=()
  for ((r = 0; r < runs; r++)); do
    start=$(date +%s)
    record "$scratch/windows" wine "$exe" "${arguments[@]}"
    end=$(date +%s)
    matched=
    for ((at = start; at <= end; at++)); do
      record "$scratch/linux" env TZ=UTC FAKETIME="$(TZ=UTC date -d "@$at" '+%Y-%m-%d %H:%M:%S')" \
        FAKETIME_DONT_FAKE_MONOTONIC=1 LD_PRELOAD="$msvcrt_rand:$faketime_library" \
        "$linux" "${arguments[@]}"
      if [ "$(base_points "$scratch/linux/result.txt")" = "$(base_points "$scratch/windows/result.txt")" ]; then
        matched=1
        break
      fi
    done
    if [ -z "$matched" ]; then
      echo "windows_phases: no second of the exe's run gave its base points; run $((r + 1)) left out" >&2
      continue
    fi
    cmp -s <(tr -d '\r' <"$scratch/windows/result.txt") "$scratch/linux/result.txt" ||
      { echo "windows_phases: the same base points gave another result file" >&2; exit 1; }
    for side in windows linux; do
      read -ra times < <(/usr/bin/python3 "$here/phase_times.py" "$scratch/$side/timing" \
        "$scratch/$side/transcript")
      for i in "${!phases[@]}"; do seconds[$side,$i]+="${times[i]} "; done
    done
    peaks_windows+=("$(cat "$scratch/windows/peak")") peaks_linux+=("$(cat "$scratch/linux/peak")")
  done
  ((${#peaks_windows[@]})) || continue
  # shellcheck disable=SC2086  # the lists split into their numbers
  for i in "${!phases[@]}"; do
    w=$(median ${seconds[windows,$i]}) l=$(median ${seconds[linux,$i]})
    # A phase under a millisecond on Linux has no ratio worth reading.
    printf '%-26s %-10s %9.3f %9.3f %7s\n' "$first/$second $delta" "${phases[i]}" "$w" "$l" \
      "$(awk -v w="$w" -v l="$l" 'BEGIN {if (l >= 0.001) printf "%.2f", w / l; else print "-"}')"
  done
  printf '%-26s %-10s %9.1f %9.1f   (peak MiB; %d runs with the same draws)\n' \
    "$first/$second $delta" memory "$(($(median "${peaks_windows[@]}") / 1024))" \
    "$(($(median "${peaks_linux[@]}") / 1024))" "${#peaks_windows[@]}"
  unset seconds
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
