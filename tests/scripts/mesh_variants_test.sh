#!/usr/bin/env bash
# scripts/mesh_variants.py runs as a command, as the README shows it, and a missing output
# directory or mesh is one error line, not a traceback.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
script=$root/scripts/mesh_variants.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -x "$script" ] || fail "$script is not executable"
# Each case: the arguments, then the one line expected on standard error.
expect_refusal() {
  local expected=$1 status=0
  shift
  "$script" "$@" >"$work/out" 2>"$work/err" || status=$?
  ((status == 1)) || fail "mesh_variants.py $*: status $status, expected 1"
  [ "$(cat "$work/err")" = "$expected" ] || fail "mesh_variants.py $*: printed $(cat "$work/err")"
}
expect_refusal "mesh_variants.py: $work/none: no such directory (make it first)" \
  "$root/examples/octahedron.off" "$work/none"
expect_refusal "mesh_variants.py: $work/none: no such directory (make it first)" --quads "$work/none"
expect_refusal "mesh_variants.py: $work/missing.off: No such file or directory" \
  "$work/missing.off" "$work"
"$script" "$root/examples/octahedron.off" "$work" || fail "a run into an existing directory failed"
[ -s "$work/octahedron.obj" ] || fail "no octahedron.obj written"
echo passed
