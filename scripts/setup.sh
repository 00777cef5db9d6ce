#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing varnholt need, when missing.
# Safe to run again: it installs nothing that is already there.
set -euo pipefail

packages=(g++ cmake make libboost-dev libboost-program-options-dev libgtest-dev faketime time libgudhi-dev clang libclang-rt-dev parallel)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
