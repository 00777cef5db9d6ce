#!/usr/bin/env bash
# The Windows test set: runs varnholt.exe under Wine and checks its console text, exit status
# and result file, against fixed expectations and against the Linux program on the same input.
#   tests/windows/run-tests.sh EXE LINUX_PROGRAM WORK_DIR
# WORK_DIR receives the Wine prefix (kept for the next run) and one folder per case. Prints a
# line per case and a closing "N passed, N failed"; the status is 1 when a case failed.
# Wine writes CRLF line ends to the console and to text files: they are compared without \r.
set -uo pipefail

usage="usage: run-tests.sh EXE LINUX_PROGRAM WORK_DIR"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
exe=$(realpath "${1:?$usage}")
linux=$(realpath "${2:?$usage}")
work=$(mkdir -p "${3:?$usage}" && cd "$3" && pwd)
examples=$root/examples
caption="Varnholt(Version 1) Usage"
run_limit=${WINDOWS_TEST_TIMEOUT:-300}  # seconds for one run of a program; a hang fails its case

export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX=$work/wineprefix

# --- Wine session ---------------------------------------------------------------------------

# A persistent wineserver for the whole set: without it every run waits seconds for the server
# to shut down.
start_wine() {
  mkdir -p "$WINEPREFIX"
  wineserver -p
  trap 'wineserver -k 2>/dev/null' EXIT
  [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
}

# wine64 alone (without the i386 wine32) runs no 32-bit exe, prints nothing and exits 0: every
# check below would then compare empty output. Stop at once instead.
require_working_wine() {
  local usage_text
  usage_text=$(wine "$exe" -h 2>/dev/null | tr -d '\r')
  if [[ "$usage_text" != *"$caption"* ]]; then
    echo "windows tests: 'wine $exe -h' did not print the usage text; is wine32:i386 installed?"
    exit 1
  fi
}

# --- Running the two programs ---------------------------------------------------------------

# run_in DIR COMMAND...: runs COMMAND in the fresh folder DIR with no standard input and leaves
# there stdout, stderr (carriage returns removed; the raw output in *.raw) and status.
run_in() {
  local dir=$1
  shift
  rm -rf "$dir" && mkdir -p "$dir"
  (cd "$dir" && timeout -k 10 "$run_limit" "$@" </dev/null >stdout.raw 2>stderr.raw)
  echo $? >"$dir/status"
  tr -d '\r' <"$dir/stdout.raw" >"$dir/stdout"
  tr -d '\r' <"$dir/stderr.raw" >"$dir/stderr"
  if [ -f "$dir/result.txt" ]; then tr -d '\r' <"$dir/result.txt" >"$dir/result"; fi
}

# The folder of a case: its name with every run of other characters than letters, digits and
# dots made one '-'.
case_dir() { echo "$work/cases/$(sed -E 's/[^[:alnum:].]+/-/g; s/^-//; s/-$//' <<<"$1")"; }
on_windows() {
  local name=$1
  shift
  run_in "$(case_dir "$name")/windows" wine "$exe" "$@"
}
on_linux() {
  local name=$1
  shift
  run_in "$(case_dir "$name")/linux" "$linux" "$@"
}

# The Linux program with the Windows C runtime's generator and its clock frozen at second T:
# it then draws what an exe whose run lay within second T drew.
msvcrt_rand=$work/msvcrt_rand.so
faketime_library=$(dpkg -L libfaketime 2>/dev/null | grep '/libfaketime\.so\.1$' | head -1)
build_msvcrt_rand() {
  cc -shared -fPIC -O2 -o "$msvcrt_rand" "$here/msvcrt_rand.c"
}
on_linux_as_windows_at() {
  local name=$1 second=$2
  shift 2
  run_in "$(case_dir "$name")/linux-$second" env TZ=UTC \
    FAKETIME="$(TZ=UTC date -d "@$second" '+%Y-%m-%d %H:%M:%S')" \
    LD_PRELOAD="$msvcrt_rand:$faketime_library" "$linux" "$@"
}

# --- Cases and checks -----------------------------------------------------------------------

passed=0
failed=0
problems=()

# problem TEXT: notes a failed check of the current case; finish_case reports them.
problem() { problems+=("$1"); }
finish_case() {
  local name=$1
  if ((${#problems[@]} == 0)); then
    passed=$((passed + 1))
    echo "PASS $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name"
    printf '       %s\n' "${problems[@]}"
  fi
  problems=()
}

# Checks on the files of one run, named by the run's folder.
expect_status() {
  local dir=$1 expected=$2 actual
  actual=$(cat "$dir/status")
  [ "$actual" = "$expected" ] || problem "${dir##*/}: exit status $actual, expected $expected"
}
expect_empty() {
  local dir=$1 stream=$2
  [ ! -s "$dir/$stream" ] || problem "${dir##*/}: $stream is not empty: $(head -c 300 "$dir/$stream")"
}
# expect_lines DIR STREAM EREGEX...: STREAM holds one line per pattern, each matching its pattern.
expect_lines() {
  local dir=$1 stream=$2
  shift 2
  local patterns=("$@") lines i
  mapfile -t lines <"$dir/$stream"
  if ((${#lines[@]} != ${#patterns[@]})); then
    problem "${dir##*/}: $stream has ${#lines[@]} lines, expected ${#patterns[@]}: $(head -c 300 "$dir/$stream")"
    return
  fi
  for ((i = 0; i < ${#patterns[@]}; i++)); do
    grep -qE -- "${patterns[i]}" <<<"${lines[i]}" ||
      problem "${dir##*/}: $stream line $((i + 1)) is '${lines[i]}', expected /${patterns[i]}/"
  done
}
# expect_same FILE_A FILE_B WHAT: the two files are equal (a missing file equals only a missing one).
expect_same() {
  local a=$1 b=$2 what=$3
  if [ -e "$a" ] && [ -e "$b" ]; then
    cmp -s "$a" "$b" || problem "$what differs: $(diff "$a" "$b" | head -6 | tr '\n' ' ')"
  elif [ -e "$a" ] || [ -e "$b" ]; then
    problem "$what: only one of $a and $b exists"
  fi
}
# expect_same_as_linux CASE_DIR [LINUX_RUN]: Windows and Linux print the same text, end with
# the same status and leave the same result file (or none).
expect_same_as_linux() {
  local dir=$1 linux_run=${2:-linux}
  local stream
  for stream in stdout stderr status result; do
    expect_same "$dir/windows/$stream" "$dir/$linux_run/$stream" "$stream (windows vs $linux_run)"
  done
}
# expect_result_file DIR: the run left result.txt, and an empty one when EMPTY is given.
expect_result_file() {
  local dir=$1 empty=${2:-}
  if [ ! -f "$dir/result.txt" ]; then
    problem "${dir##*/}: no result file"
  elif [ -n "$empty" ] && [ -s "$dir/result.txt" ]; then
    problem "${dir##*/}: the result file is not empty"
  fi
}

# The usage text of -h: the caption, the seven options in their order, an empty line.
usage_lines=(
  "^Varnholt\\(Version 1\\) Usage:$"
  "^  -h +Help information;$"
  "^  -l +License information;$"
  "^  -g arg +The file name for the first input graph;$"
  "^  -G arg +The file name for the second input graph;$"
  "^  -d arg +The delta value for sampling the first input graph;$"
  "^  -D arg +The delta value for sampling the second input graph;$"
  "^  -r arg +The file name for saving the result;$"
  "^$"
)

# Rows: name | exit status | stdout (empty: nothing; usage: the usage text) | the one line of
# stderr (an ERE) | arguments (split at blanks). Both programs must also print the same text.
# Boost names a short-only option '--d' in some of its messages, on both systems.
octahedron=$examples/octahedron.off
valid_run="-g $octahedron -G $octahedron -r result.txt"
command_line_cases=(
  "no arguments|1||^ERROR: the option '-.' is required but missing$|"
  "-h alone|1|usage|^ERROR: the option '-.' is required but missing$|-h"
  "bad delta value|1||^ERROR: the argument \\('abc'\\) for option '-+d' is invalid$|$valid_run -d abc -D 0.1"
  "zero delta|1||^ERROR: .*'-d'.*not a positive number|$valid_run -d 0 -D 0.1"
  "negative delta|1||^ERROR: .*'-D'.*not a positive number|$valid_run -d 0.1 -D -0.5"
  "undeclared option|1||^ERROR: .*'-x'|$valid_run -d 0.1 -D 0.1 -x"
  "option given twice|1||^ERROR: option '-+g' cannot be specified more than once$|$valid_run -d 0.1 -D 0.1 -g $octahedron"
)

check_command_line() {
  local row name status out err args dir
  for row in "${command_line_cases[@]}"; do
    IFS='|' read -r name status out err args <<<"$row"
    local -a argv=()
    read -ra argv <<<"$args"
    on_windows "$name" "${argv[@]}"
    on_linux "$name" "${argv[@]}"
    dir=$(case_dir "$name")
    expect_status "$dir/windows" "$status"
    case $out in
      "") expect_empty "$dir/windows" stdout ;;
      usage) expect_lines "$dir/windows" stdout "${usage_lines[@]}" ;;
    esac
    expect_lines "$dir/windows" stderr "$err"
    expect_same_as_linux "$dir"
    finish_case "command line: $name"
  done
}

# Rows: name | the one line of stderr (an ERE) | arguments. A mesh that cannot be read ends the
# run with status 1, a message naming the file and no result file.
mesh_error_cases=(
  "missing mesh file|^ERROR: $work/no-such-mesh\\.off: cannot be opened|-g $work/no-such-mesh.off -G $octahedron"
  "malformed vertex record|^ERROR: $here/bad_vertex\\.off: vertex 1: .*'zero'|-g $octahedron -G $here/bad_vertex.off"
)

check_mesh_errors() {
  local row name err args dir
  for row in "${mesh_error_cases[@]}"; do
    IFS='|' read -r name err args <<<"$row"
    local -a argv=()
    read -ra argv <<<"$args -d 0.1 -D 0.1 -r result.txt"
    on_windows "$name" "${argv[@]}"
    on_linux "$name" "${argv[@]}"
    dir=$(case_dir "$name")
    expect_status "$dir/windows" 1
    expect_empty "$dir/windows" stdout
    expect_lines "$dir/windows" stderr "$err"
    [ ! -e "$dir/windows/result.txt" ] || problem "windows: a result file was made"
    expect_same_as_linux "$dir"
    finish_case "mesh error: $name"
  done
}

check_unwritable_result() {
  local name="result file in a missing folder" dir
  local -a argv=(-g "$octahedron" -G "$octahedron" -d 0.1 -D 0.1 -r no-such-folder/result.txt)
  on_windows "$name" "${argv[@]}"
  on_linux "$name" "${argv[@]}"
  dir=$(case_dir "$name")
  expect_status "$dir/windows" 1
  expect_empty "$dir/windows" stdout
  expect_lines "$dir/windows" stderr "^ERROR: .*no-such-folder/result\\.txt"
  expect_same_as_linux "$dir"
  finish_case "$name"
}

# A graph in two pieces ends the process with exit(-1), which a caller on Linux sees as 255,
# after the result file was made; it stays empty.
check_disconnected_mesh() {
  local name="mesh in two pieces" dir
  local -a argv=(-g "$here/two_triangles.off" -G "$octahedron" -d 0.1 -D 0.1 -r result.txt)
  on_windows "$name" "${argv[@]}"
  on_linux "$name" "${argv[@]}"
  dir=$(case_dir "$name")
  expect_status "$dir/windows" 255
  expect_lines "$dir/windows" stdout "^not connected!$"
  expect_empty "$dir/windows" stderr
  expect_result_file "$dir/windows" empty
  expect_same_as_linux "$dir"
  finish_case "$name"
}

# Lines 15 and 18 of the result file list the base points: the far end of the first sweep,
# which does not depend on the draws, then those of the covering, which start at a random
# vertex and on Windows come from another generator (msvcrt's rand). compare_report WINDOWS
# LINUX RULE checks every other line for equality, the first base point too, and the rest of
# the base points by RULE: "count" (as many of them) or "every vertex" (the same set of vertices,
# for a radius so small that each vertex covers only itself and so becomes a base point).
compare_report() {
  local windows=$1 linux=$2 rule=$3
  local -a w l
  mapfile -t w <"$windows"
  mapfile -t l <"$linux"
  if ((${#w[@]} != 18 || ${#l[@]} != 18)); then
    problem "result files have ${#w[@]} (windows) and ${#l[@]} (linux) lines, expected 18"
    return
  fi
  local i
  for ((i = 0; i < 18; i++)); do
    if ((i == 14 || i == 17)); then
      local -a wp lp
      read -ra wp <<<"${w[i]}"
      read -ra lp <<<"${l[i]}"
      [ "${wp[0]:-}" = "${lp[0]:-}" ] ||
        problem "result line $((i + 1)): first base point ${wp[0]:-none} (windows), ${lp[0]:-none} (linux)"
      case $rule in
        count)
          ((${#wp[@]} == ${#lp[@]})) ||
            problem "result line $((i + 1)): ${#wp[@]} base points (windows), ${#lp[@]} (linux)" ;;
        "every vertex")
          [ "$(printf '%s\n' "${wp[@]:1}" | sort -n | tr '\n' ' ')" = \
            "$(printf '%s\n' "${lp[@]:1}" | sort -n | tr '\n' ' ')" ] ||
            problem "result line $((i + 1)): other base points '${w[i]}' (windows), '${l[i]}' (linux)" ;;
      esac
    elif [ "${w[i]}" != "${l[i]}" ]; then
      problem "result line $((i + 1)): '${w[i]}' (windows), '${l[i]}' (linux)"
    fi
  done
}

# Full runs whose distance does not depend on the draws: on meshes where every vertex looks the
# same, every base point has the same diagram, so the distance, the pair of base points found
# first (numbers 0 and 0, the far ends of the first sweeps), the diameters and the edge lengths
# are the same for every draw.
# Rows: name | distance line (an ERE) | rule for the base-point lines | arguments.
full_run_cases=(
  "octahedron against itself, every vertex a base point|^Varnholt Distance: 0$|every vertex|-g $octahedron -G $octahedron -d 0.1 -D 0.1"
  "octahedron against hexagon, one base point covers each|^Varnholt Distance: [0-9.e+-]+$|count|-g $octahedron -G $here/hexagon.off -d 10 -D 10"
  "tetrahedron against octahedron, every vertex a base point|^Varnholt Distance: [0-9.e+-]+$|every vertex|-g $here/tetrahedron.off -G $octahedron -d 0.1 -D 0.1"
)

check_full_runs() {
  local row name distance rule args dir
  for row in "${full_run_cases[@]}"; do
    IFS='|' read -r name distance rule args <<<"$row"
    local -a argv=()
    read -ra argv <<<"$args -r result.txt"
    on_windows "$name" "${argv[@]}"
    on_linux "$name" "${argv[@]}"
    dir=$(case_dir "$name")
    expect_status "$dir/windows" 0
    expect_lines "$dir/windows" stdout "$distance"
    expect_empty "$dir/windows" stderr
    expect_result_file "$dir/windows"
    expect_same "$dir/windows/stdout" "$dir/linux/stdout" "distance line (windows vs linux)"
    if [ -f "$dir/windows/result" ] && [ -f "$dir/linux/result" ]; then
      compare_report "$dir/windows/result" "$dir/linux/result" "$rule"
    fi
    finish_case "full run: $name"
  done
}

# Full runs with the same draws on both systems: the Linux program runs with msvcrt's generator
# and its clock frozen at the second of the exe's run, so every line must be equal. The clock is
# read three times in a run (seeding, then the sampling of each graph), early on; an exe run
# whose readings fall in two seconds matches no frozen second, and is made again.
# Rows: name | arguments.
same_draws_cases=(
  "octahedron against a nudged octahedron|-g $octahedron -G $here/octahedron_nudged.off -d 0.1 -D 0.1"
  "octahedron against a nudged octahedron, larger radii|-g $here/octahedron_nudged.off -G $octahedron -d 0.6 -D 0.4"
)
same_draws_attempts=3

# Runs the Linux program at each second from FIRST to LAST until its base points are the exe's;
# prints the folder name of the matching run.
find_linux_run_with_same_draws() {
  local name=$1 first=$2 last=$3
  shift 3
  local dir second
  dir=$(case_dir "$name")
  for ((second = first; second <= last; second++)); do
    on_linux_as_windows_at "$name" "$second" "$@"
    if [ -f "$dir/linux-$second/result" ] && [ -f "$dir/windows/result" ] &&
      [ "$(sed -n '14,18p' "$dir/linux-$second/result")" = "$(sed -n '14,18p' "$dir/windows/result")" ]; then
      echo "linux-$second"
      return
    fi
  done
}

check_same_draws() {
  local row name args dir attempt first last match
  for row in "${same_draws_cases[@]}"; do
    IFS='|' read -r name args <<<"$row"
    local -a argv=()
    read -ra argv <<<"$args -r result.txt"
    dir=$(case_dir "$name")
    match=
    for ((attempt = 1; attempt <= same_draws_attempts && !${#match}; attempt++)); do
      first=$(date +%s)
      on_windows "$name" "${argv[@]}"
      last=$(date +%s)
      match=$(find_linux_run_with_same_draws "$name" "$first" "$last" "${argv[@]}")
    done
    expect_status "$dir/windows" 0
    expect_lines "$dir/windows" stdout "^Varnholt Distance: [0-9.e+-]+$"
    expect_result_file "$dir/windows"
    if [ -n "$match" ]; then
      expect_same_as_linux "$dir" "$match"
    else
      problem "no Linux run with msvcrt's draws at a second of the exe's run gave its base points"
    fi
    finish_case "same draws: $name"
  done
}

main() {
  start_wine
  require_working_wine
  build_msvcrt_rand
  rm -rf "$work/cases"
  check_command_line
  check_mesh_errors
  check_unwritable_result
  check_disconnected_mesh
  check_full_runs
  check_same_draws
  echo "$passed passed, $failed failed"
  ((failed == 0))
}

main
