#!/usr/bin/env bash
# The Windows test set: checks how varnholt.exe was built, runs it under Wine and checks its
# console text, exit status and result file, against fixed expectations and against the Linux
# program on the same input.
#   tests/windows/run-tests.sh EXE LINUX_PROGRAM WORK_DIR
# EXE stays where its build put it (BUILD/src/app/varnholt.exe): its libraries are checked too.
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
exe_build=$(cd "$(dirname "$exe")/../.." && pwd)
examples=$root/examples
octahedron=$examples/octahedron.off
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
  [ -f "$WINEPREFIX/system.reg" ] || wineboot -i </dev/null >/dev/null 2>&1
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
# there stdout, stderr, status and, if the run wrote result.txt, result (the texts without \r).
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

# The folder of a case: its name with every run of characters other than letters, digits and
# dots made one '-'.
case_dir() { echo "$work/cases/$(sed -E 's/[^[:alnum:].]+/-/g; s/^-//; s/-$//' <<<"$1")"; }

on_windows() { run_in "$(case_dir "$1")/windows" wine "$exe" "${@:2}"; }
on_linux() { run_in "$(case_dir "$1")/linux" "$linux" "${@:2}"; }
on_both() {
  on_windows "$@"
  on_linux "$@"
}

# The Linux program with the Windows C runtime's generator and its clock frozen at SECOND: it
# then draws what an exe whose clock readings all fell in SECOND drew.
msvcrt_rand=$work/msvcrt_rand.so
# The library of this machine's own architecture: libfaketime may be installed for others too.
faketime_library=$(dpkg -L "libfaketime:$(dpkg --print-architecture)" 2>/dev/null |
  grep '/libfaketime\.so\.1$' | head -1)
# Without it every Linux run reads the real clock: no second would give the exe's draws, and the
# failures would blame the draws. Stop at once instead.
require_faketime() {
  if [ -z "$faketime_library" ]; then
    echo "windows tests: no libfaketime.so.1 of this machine's architecture; is libfaketime installed?"
    exit 1
  fi
}
build_msvcrt_rand() { cc -shared -fPIC -O2 -o "$msvcrt_rand" "$here/msvcrt_rand.c"; }
on_linux_as_windows_at() {
  local name=$1 second=$2
  run_in "$(case_dir "$name")/linux-$second" env TZ=UTC \
    FAKETIME="$(TZ=UTC date -d "@$second" '+%Y-%m-%d %H:%M:%S')" \
    LD_PRELOAD="$msvcrt_rand:$faketime_library" "$linux" "${@:3}"
}

# split_arguments TEXT: the blank-separated words of TEXT into the array `arguments`.
split_arguments() { read -ra arguments <<<"$1"; }

# --- Cases and checks -----------------------------------------------------------------------

passed=0
failed=0
problems=()

# problem TEXT: notes a failed check of the current case; finish_case reports them.
problem() { problems+=("$1"); }
finish_case() {
  if ((${#problems[@]} == 0)); then
    passed=$((passed + 1))
    echo "PASS $1"
  else
    failed=$((failed + 1))
    echo "FAIL $1"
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
  local patterns=("${@:3}") lines i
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
# expect_result_file DIR [empty]: the run left result.txt (an empty one, if asked).
expect_result_file() {
  local dir=$1 empty=${2:-}
  if [ ! -f "$dir/result.txt" ]; then
    problem "${dir##*/}: no result file"
  elif [ -n "$empty" ] && [ -s "$dir/result.txt" ]; then
    problem "${dir##*/}: the result file is not empty"
  fi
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
  local dir=$1 linux_run=${2:-linux} file
  for file in stdout stderr status result; do
    expect_same "$dir/windows/$file" "$dir/$linux_run/$file" "$file (windows vs $linux_run)"
  done
}

# --- The exe as built -----------------------------------------------------------------------

# The exe must run where it is copied: the C++ runtime, libgcc and winpthreads linked in, so
# that it imports only DLLs of Windows itself.
system_dlls="KERNEL32.dll msvcrt.dll"
check_exe_imports() {
  local imports dll
  imports=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  [ -n "$imports" ] || problem "no DLL imports found in $exe"
  for dll in $imports; do
    [[ " $system_dlls " == *" $dll "* ]] || problem "imports $dll, which is not part of Windows"
  done
  finish_case "exe: imports only system DLLs (${imports//$'\n'/ })"
}

# The matching network's augmenting-path search recurses up to twice the size of two diagrams
# deep, past what the 2 MiB default stack of Windows holds while the cost matrix still fits.
min_stack_bytes=$((8 * 1024 * 1024))
check_exe_header() {
  local header reserve
  header=$(i686-w64-mingw32-objdump -p "$exe")
  reserve=$(sed -n 's/^SizeOfStackReserve[[:space:]]*//p' <<<"$header")
  (($((16#${reserve:-0})) >= min_stack_bytes)) ||
    problem "stack reserve 0x$reserve, expected at least $min_stack_bytes bytes"
  grep -q 'large address aware' <<<"$header" ||
    problem "not large address aware: 2 GiB of memory instead of 4 on 64-bit Windows"
  finish_case "exe: 8 MiB stack, large address aware"
}

# x87 arithmetic (80-bit intermediates) rounds otherwise than the SSE2 doubles of x86-64 and
# so would change values, epsilon tests and ties. Loads and stores of x87 registers remain
# (the 32-bit calling convention returns doubles in one); no x87 instruction may compute.
x87_arithmetic='[[:space:]]f(i?(add|sub|subr|mul|div|divr)p?|sqrt|prem1?|scale|rndint|u?comi?p{0,2}|tst)[[:space:]]'
check_sse2_arithmetic() {
  local libraries=() library count
  mapfile -t libraries < <(find "$exe_build/src" -name 'libvarnholt_*.a' | sort)
  ((${#libraries[@]})) || problem "no libvarnholt_*.a under $exe_build/src"
  for library in "${libraries[@]}"; do
    count=$(i686-w64-mingw32-objdump -d --no-show-raw-insn "$library" | grep -cE "$x87_arithmetic")
    ((count == 0)) || problem "${library##*/}: $count x87 arithmetic instructions"
  done
  finish_case "exe: varnholt's own code computes with SSE2, not x87"
}

# --- Command line ---------------------------------------------------------------------------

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
# stderr (an ERE) | arguments. Boost names a short-only option '--d' in some of its messages.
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
    split_arguments "$args"
    on_both "$name" "${arguments[@]}"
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

# --- Failing runs ---------------------------------------------------------------------------

# Rows: name | exit status | stdout | stderr (one ERE per stream: its one line; empty: nothing)
# | result file (none, empty) | arguments.
# A mesh that cannot be read ends the run before the result file is made; an unwritable result
# file is reported; a graph in two pieces ends the process with exit(-1), which a caller on
# Linux sees as 255, after the result file was made (it stays empty), with the line that says
# where it falls apart.
failing_run_cases=(
  "missing mesh file|1||^ERROR: $work/no-such-mesh\\.off: cannot be opened|none|-g $work/no-such-mesh.off -G $octahedron"
  "malformed vertex record|1||^ERROR: $here/bad_vertex\\.off: vertex 1: .*'zero'|none|-g $octahedron -G $here/bad_vertex.off"
  "result file in a missing folder|1||^ERROR: .*no-such-folder/result\\.txt|none|-g $octahedron -G $octahedron -r no-such-folder/result.txt"
  "mesh in two pieces|255|^not connected!$|^ERROR: $here/two_triangles\\.off: vertex 3: cannot be reached from vertex 0; the graph is not connected: 2 pieces, of 3 and 3 vertices$|empty|-g $here/two_triangles.off -G $octahedron"
)

check_failing_runs() {
  local row name status out err result args dir stream pattern
  for row in "${failing_run_cases[@]}"; do
    IFS='|' read -r name status out err result args <<<"$row"
    split_arguments "$args -d 0.1 -D 0.1"
    [[ " $args " == *" -r "* ]] || arguments+=(-r result.txt)
    on_both "$name" "${arguments[@]}"
    dir=$(case_dir "$name")
    expect_status "$dir/windows" "$status"
    for stream in stdout stderr; do
      if [ "$stream" = stdout ]; then pattern=$out; else pattern=$err; fi
      if [ -z "$pattern" ]; then
        expect_empty "$dir/windows" "$stream"
      else
        expect_lines "$dir/windows" "$stream" "$pattern"
      fi
    done
    case $result in
      none) [ ! -e "$dir/windows/result.txt" ] || problem "windows: a result file was made" ;;
      empty) expect_result_file "$dir/windows" empty ;;
    esac
    expect_same_as_linux "$dir"
    finish_case "failing run: $name"
  done
}

# --- Full runs whose result does not depend on the draws ------------------------------------

# On meshes where every vertex looks the same (exactly so, in floating point: the edges all have
# one length), every base point has the same diagram; the distance, its pair of base points
# (number 0 of each graph, the far ends of the first sweeps), the diameters and the edge
# lengths are then the same for every draw.
# Lines 15 and 18 of the result file list the base points: the far end of the first sweep,
# which does not depend on the draws, then those of the covering, which start at a random
# vertex and on Windows come from another generator (msvcrt's rand). compare_report WINDOWS
# LINUX RULE checks every other line for equality, the first base point too, and the rest of
# the base points by RULE: "count" (as many of them) or "every vertex" (the same vertices, for
# a radius so small that each vertex covers only itself and so becomes a base point).
compare_report() {
  local windows=$1 linux=$2 rule=$3
  local -a w l wp lp
  mapfile -t w <"$windows"
  mapfile -t l <"$linux"
  if ((${#w[@]} != 18 || ${#l[@]} != 18)); then
    problem "result files have ${#w[@]} (windows) and ${#l[@]} (linux) lines, expected 18"
    return
  fi
  local i
  for ((i = 0; i < 18; i++)); do
    if ((i != 14 && i != 17)); then
      [ "${w[i]}" = "${l[i]}" ] || problem "result line $((i + 1)): '${w[i]}' (windows), '${l[i]}' (linux)"
      continue
    fi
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
  done
}

# Rows: name | distance line (an ERE) | rule for the base-point lines | arguments.
draw_independent_cases=(
  "octahedron against itself, every vertex a base point|^Varnholt Distance: 0$|every vertex|-g $octahedron -G $octahedron -d 0.1 -D 0.1"
  "octahedron against hexagon, one base point covers each|^Varnholt Distance: [0-9.e+-]+$|count|-g $octahedron -G $here/hexagon.off -d 10 -D 10"
  "tetrahedron against octahedron, every vertex a base point|^Varnholt Distance: [0-9.e+-]+$|every vertex|-g $here/tetrahedron.off -G $octahedron -d 0.1 -D 0.1"
)

check_draw_independent_runs() {
  local row name distance rule args dir
  for row in "${draw_independent_cases[@]}"; do
    IFS='|' read -r name distance rule args <<<"$row"
    split_arguments "$args -r result.txt"
    on_both "$name" "${arguments[@]}"
    dir=$(case_dir "$name")
    expect_status "$dir/windows" 0
    expect_lines "$dir/windows" stdout "$distance"
    expect_empty "$dir/windows" stderr
    expect_result_file "$dir/windows"
    expect_same "$dir/windows/stdout" "$dir/linux/stdout" "distance line (windows vs linux)"
    if [ -f "$dir/windows/result" ] && [ -f "$dir/linux/result" ]; then
      compare_report "$dir/windows/result" "$dir/linux/result" "$rule"
    fi
    finish_case "full run, any draws: $name"
  done
}

# --- Full runs with the exe's draws on Linux ------------------------------------------------

# The Linux program runs with msvcrt's generator and its clock frozen at a second of the exe's
# run, so every line must be equal. The clock is read three times in a run (seeding, then the
# sampling of each graph), early on; an exe run whose readings fell in two seconds matches no
# frozen second, and is made again.
# Sphere against torus with radius 10 has one covering base point per graph and gave the same
# distance for every draw tried, but nothing makes it independent of them: it is compared here.
# Rows: name | arguments.
same_draws_cases=(
  "octahedron against a nudged octahedron|-g $octahedron -G $here/octahedron_nudged.off -d 0.1 -D 0.1"
  "nudged octahedron against octahedron, larger radii|-g $here/octahedron_nudged.off -G $octahedron -d 0.6 -D 0.4"
  "sphere against torus, one base point covers each|-g $examples/sphere.off -G $examples/torus.off -d 10 -D 10"
  "sphere against torus|-g $examples/sphere.off -G $examples/torus.off -d 0.1 -D 0.1"
  "bumpy sphere against sphere|-g $examples/bumpy_sphere.off -G $examples/sphere.off -d 0.1 -D 0.1"
  "bumpy sphere against itself, hundreds of base points|-g $examples/bumpy_sphere.off -G $examples/bumpy_sphere.off -d 0.05 -D 0.05"
)
same_draws_attempts=3

# find_linux_run_with_same_draws NAME FIRST LAST ARGUMENTS...: runs the Linux program at each
# second from FIRST to LAST until its base points are the exe's; prints that run's folder name.
find_linux_run_with_same_draws() {
  local name=$1 first=$2 last=$3 dir second
  dir=$(case_dir "$name")
  for ((second = first; second <= last; second++)); do
    on_linux_as_windows_at "$name" "$second" "${@:4}"
    if [ -f "$dir/linux-$second/result" ] && [ -f "$dir/windows/result" ] &&
      [ "$(sed -n '14,18p' "$dir/linux-$second/result")" = "$(sed -n '14,18p' "$dir/windows/result")" ]; then
      echo "linux-$second"
      return
    fi
  done
}

check_same_draws_runs() {
  local row name args dir attempt first last match
  for row in "${same_draws_cases[@]}"; do
    IFS='|' read -r name args <<<"$row"
    split_arguments "$args -r result.txt"
    dir=$(case_dir "$name")
    match=
    for ((attempt = 1; attempt <= same_draws_attempts && ${#match} == 0; attempt++)); do
      first=$(date +%s)
      on_windows "$name" "${arguments[@]}"
      last=$(date +%s)
      match=$(find_linux_run_with_same_draws "$name" "$first" "$last" "${arguments[@]}")
    done
    expect_status "$dir/windows" 0
    expect_lines "$dir/windows" stdout "^Varnholt Distance: [0-9.e+-]+$"
    expect_result_file "$dir/windows"
    if [ -n "$match" ]; then
      expect_same_as_linux "$dir" "$match"
    else
      problem "no Linux run with msvcrt's draws at a second of the exe's run gave its base points"
    fi
    finish_case "full run, same draws: $name"
  done
}

# --- The progress line on a console ---------------------------------------------------------

# Wine's console redraws the screen for each write the exe makes (hiding the cursor each time):
# a progress line written character by character costs a redraw per character and doubles a
# short phase. Under `script` the exe writes to a terminal, shows its progress line and the
# distance line there, and the transcript holds every redraw; the characters of the two lines
# must come in far fewer writes.
characters_per_redraw_at_least=10
check_progress_line_on_console() {
  local dir transcript redraws characters lines
  dir=$(case_dir "progress line on a console")
  rm -rf "$dir" && mkdir -p "$dir"
  transcript=$dir/transcript
  (cd "$dir" && timeout -k 10 "$run_limit" script -q -e -c "wine '$exe' -g '$examples/bumpy_sphere.off' \
    -G '$examples/bumpy_sphere.off' -d 0.05 -D 0.05 -r result.txt" "$transcript" </dev/null >/dev/null)
  echo $? >"$dir/status"
  expect_status "$dir" 0
  redraws=$(grep -o $'\e\[?25l' "$transcript" | wc -l)
  # The text the exe wrote: the transcript without script's own lines and escape sequences.
  characters=$(sed -E '1d; /^Script done on/d' "$transcript" | sed -E $'s/\e\\[[?0-9;]*[A-Za-z]//g' |
    tr -d '\r\n' | wc -c)
  # Whole progress lines on the console: a line written in pieces shows no "varnholt [".
  lines=$(grep -o 'varnholt \[[1-5]/5\]' "$transcript" | wc -l)
  ((lines >= 10)) || problem "the transcript shows $lines whole progress lines, expected each phase's two"
  ((redraws > 0 && redraws * characters_per_redraw_at_least <= characters)) ||
    problem "$redraws redraws for $characters characters on the console"
  # One for each progress line, its clearing and the distance line.
  ((redraws <= lines + 2)) || problem "$redraws redraws for $lines progress lines"
  finish_case "console: the progress line in far fewer redraws than characters ($redraws for $characters)"
}

main() {
  check_exe_imports
  check_exe_header
  check_sse2_arithmetic
  start_wine
  require_working_wine
  require_faketime
  build_msvcrt_rand
  rm -rf "$work/cases"
  check_command_line
  check_failing_runs
  check_draw_independent_runs
  check_same_draws_runs
  check_progress_line_on_console
  echo "$passed passed, $failed failed"
  ((failed == 0))
}

main
