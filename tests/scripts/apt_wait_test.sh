#!/usr/bin/env bash
# scripts/apt.sh against a stand-in apt-get: it waits while the lock is held and then runs the
# command, gives up after its bound with the command's own error, and does not wait on other
# failures. Exit status 77 (skipped) when not run as root, where it would call sudo.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# The stand-in fails with apt's lock message while $work/held holds a number above 0, counting
# down; with $work/other it fails in another way.
cat >"$work/bin/apt-get" <<'STANDIN'
#!/usr/bin/env bash
echo call >>"$WORK/calls"
if [ -f "$WORK/other" ]; then echo "E: Unable to locate package nothing" >&2; exit 100; fi
held=$(cat "$WORK/held")
if ((held > 0)); then
  echo $((held - 1)) >"$WORK/held"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
echo installed
STANDIN
chmod +x "$work/bin/apt-get"
export WORK=$work PATH=$work/bin:$PATH VARNHOLT_APT_PAUSE=0.1
source "$root/scripts/apt.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }
calls() { wc -l <"$work/calls"; }

echo 2 >"$work/held"; : >"$work/calls"
out=$(VARNHOLT_APT_WAIT=5 as_root_when_apt_is_free apt-get install -y x 2>"$work/err") ||
  fail "the lock held twice: status $?"
[ "$out" = installed ] && [ "$(calls)" -eq 3 ] || fail "the lock held twice: $out, $(calls) calls"
grep -q '^waiting' "$work/err" || fail "no word of the wait: $(cat "$work/err")"

echo 1000 >"$work/held"; : >"$work/calls"
status=0
VARNHOLT_APT_WAIT=1 as_root_when_apt_is_free apt-get install -y x 2>"$work/err" || status=$?
((status == 100)) || fail "the lock never freed: status $status, not apt-get's 100"
grep -q 'Could not get lock' "$work/err" || fail "apt-get's message is lost: $(cat "$work/err")"

touch "$work/other"; : >"$work/calls"
status=0
as_root_when_apt_is_free apt-get install -y x 2>"$work/err" || status=$?
((status == 100)) && [ "$(calls)" -eq 1 ] || fail "another failure: status $status, $(calls) calls"
echo "passed"
