#!/usr/bin/env bash
# Builds the fuzz target of the command line and the mesh reader with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs it from the seed corpus fuzz/corpus.
#
#   scripts/fuzz.sh --bounded            the test suite's run: 20000 inputs from seed 1
#   scripts/fuzz.sh SECONDS [WORKERS]    a longer run, e.g. scripts/fuzz.sh 3600 4
#
# Options (first): --build-dir DIR, default build-fuzz. Inputs that reach new code are kept in
# DIR/corpus (a bounded run starts it afresh, so that it repeats); a crash, hang or sanitizer
# report stops the run with status 1 and leaves the input in DIR/findings/. With several workers
# each writes its log to DIR/fuzz-N.log. Exit status 77:
# clang's libFuzzer is not installed (the test suite then counts the test as skipped).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
if [ "${1:-}" = "--build-dir" ]; then
  build="$(mkdir -p "$2" && cd "$2" && pwd)"
  shift 2
fi
mode=${1:?usage: scripts/fuzz.sh [--build-dir DIR] --bounded | SECONDS [WORKERS]}

bounded_runs=20000
seed=1
hang_seconds=10  # one input that takes longer is a hang
max_bytes=4096

if [ "$mode" != "--bounded" ]; then bash "$root/scripts/setup.sh"; fi
if ! command -v clang++ >/dev/null ||
   ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
     clang++ -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then
  echo "skipped: clang++ with libFuzzer is not installed (Debian packages clang, libclang-rt-dev)"
  exit 77
fi

# Each input is written to a scratch file for the reader: memory-backed where there is such.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

CXX=clang++ cmake -S "$root/fuzz" -B "$build" >/dev/null
cmake --build "$build" -j"${VARNHOLT_JOBS:-$(nproc)}" >/dev/null
fuzzer="$build/mesh_and_command_line_fuzzer"
mkdir -p "$build/findings"
# Under AddressSanitizer a fuzzing process grows by about 0.6 MB per thousand inputs (the
# sanitizer's quarantine and allocator; the program alone stays flat), so a run of an hour or
# more needs more than libFuzzer's default limit of 2 GB; this one lasts some 5 million inputs.
rss_limit_mb=4096
# libFuzzer's own status for a finding is 77, the status that tells the test suite "skipped":
# a finding must fail the test.
options=(-error_exitcode=1 -timeout_exitcode=1
         -timeout="$hang_seconds" -max_len="$max_bytes" -rss_limit_mb="$rss_limit_mb"
         -artifact_prefix="$build/findings/" -dict="$root/fuzz/options_and_numbers.dict"
         -print_final_stats=1)

if [ "$mode" = "--bounded" ]; then
  rm -rf "$build/corpus"
  mkdir -p "$build/corpus"
  # Progress lines are left out; the closing statistics and any finding are shown.
  "$fuzzer" "${options[@]}" -seed="$seed" -runs="$bounded_runs" "$build/corpus" \
    "$root/fuzz/corpus" 2>&1 | grep -Ev '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse)|NEW_FUNC'
  exit "${PIPESTATUS[0]}"
fi

workers=${2:-1}
mkdir -p "$build/corpus"
cd "$build"  # parallel workers write their logs here
if [ "$workers" -gt 1 ]; then
  "$fuzzer" "${options[@]}" -max_total_time="$mode" -jobs="$workers" -workers="$workers" \
    "$build/corpus" "$root/fuzz/corpus"
else
  "$fuzzer" "${options[@]}" -max_total_time="$mode" "$build/corpus" "$root/fuzz/corpus"
fi
