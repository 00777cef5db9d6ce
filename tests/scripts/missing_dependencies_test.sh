#!/usr/bin/env bash
# A configure on a machine where nothing the project needs can be found (every search confined to
# an empty root) stops before any build, with one message that names the Debian package of each
# missing dependency.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/empty-root"
status=0
cmake -S "$root" -B "$work/build" -DCMAKE_FIND_ROOT_PATH="$work/empty-root" \
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
  -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=ONLY \
  -DCMAKE_MAKE_PROGRAM="$(command -v make)" -DCMAKE_CXX_COMPILER="$(command -v c++)" \
  -DBoost_NO_SYSTEM_PATHS=ON >"$work/out" 2>&1 || status=$?
fail() { echo "FAIL: $*" >&2; cat "$work/out" >&2; exit 1; }
((status != 0)) || fail "the configure went on without its dependencies"
[ "$(grep -c 'CMake Error' "$work/out")" -eq 1 ] || fail "not one message"
for package in libboost-dev libboost-program-options-dev libgtest-dev libgudhi-dev faketime \
               parallel libjs-three scripts/setup.sh -DVARNHOLT_TESTS=OFF; do
  grep -qF -- "$package" "$work/out" || fail "the message does not name $package"
done
echo passed
