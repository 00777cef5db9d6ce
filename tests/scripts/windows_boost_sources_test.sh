#!/usr/bin/env bash
# scripts/windows-boost.sh fetches Boost's sources with this release's entries of the system's
# apt sources turned into source entries, whether they are one-line (Debian's installer, Ubuntu
# 22.04), deb822 or both, and stops with one line where it finds none. The system's sources are
# stood in for by apt's own settings (APT_CONFIG).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
codename=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
[ -n "$codename" ] || { echo "skipped: /etc/os-release names no release"; exit 77; }
mirror=http://mirror.invalid/debian

# entries CASE: the source entries written for the sources set up in $work/CASE.
entries() {
  local case=$work/$1
  printf 'Dir::Etc::SourceList "%s/sources.list";\nDir::Etc::SourceParts "%s/parts";\n' \
    "$case" "$case" >"$case/apt.conf"
  APT_CONFIG=$case/apt.conf bash "$root/scripts/windows-boost.sh" --source-entries "$case/out"
  cat "$case"/out/release.*
}

mkdir -p "$work"/{one-line,deb822,both,none}/parts
one_line="deb [signed-by=/k.gpg] $mirror $codename main
deb $mirror $codename-updates main
deb $mirror otherrelease main"
deb822="Types: deb
URIs: $mirror
Suites: $codename $codename-updates
Components: main

Types: deb
URIs: $mirror
Suites: otherrelease
Components: main"
echo "$one_line" >"$work/one-line/sources.list"
echo "$deb822" >"$work/deb822/parts/debian.sources"
echo "$one_line" >"$work/both/parts/extra.list"
echo "$deb822" >"$work/both/parts/debian.sources"

expected_one_line="deb-src [signed-by=/k.gpg] $mirror $codename main
deb-src $mirror $codename-updates main"
expected_deb822="Types: deb-src
URIs: $mirror
Suites: $codename $codename-updates
Components: main"
[ "$(entries one-line)" = "$expected_one_line" ] || fail "one-line sources gave: $(entries one-line)"
[ "$(entries deb822)" = "$expected_deb822" ] || fail "deb822 sources gave: $(entries deb822)"
[ "$(entries both)" = "$expected_one_line"$'\n'"$expected_deb822" ] ||
  fail "both forms gave: $(entries both)"
status=0
entries none >/dev/null 2>"$work/err" || status=$?
((status == 1)) || fail "no sources: status $status"
grep -qx "windows-boost: no apt source of $codename found to fetch the sources from" "$work/err" ||
  fail "no sources: $(cat "$work/err")"
echo passed
