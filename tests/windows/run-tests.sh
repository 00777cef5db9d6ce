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
  (cd "$dir" && "$@" </dev/null >stdout.raw 2>stderr.raw)
  echo $? >"$dir/status"
  tr -d '\r' <"$dir/stdout.raw" >"$dir/stdout"
  tr -d '\r' <"$dir/stderr.raw" >"$dir/stderr"
  if [ -f "$dir/result.txt" ]; then tr -d '\r' <"$dir/result.txt" >"$dir/result"; fi
}

case_dir() { echo "$work/cases/$1"; }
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
# Windows and Linux print the same text and end with the same status.
expect_same_as_linux() {
  local dir=$1
  expect_same "$dir/windows/stdout" "$dir/linux/stdout" "standard output (windows vs linux)"
  expect_same "$dir/windows/stderr" "$dir/linux/stderr" "standard error (windows vs linux)"
  expect_same "$dir/windows/status" "$dir/linux/status" "exit status (windows vs linux)"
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

main() {
  start_wine
  require_working_wine
  build_msvcrt_rand
  rm -rf "$work/cases"
  check_command_line
  echo "$passed passed, $failed failed"
  ((failed == 0))
}

main
