#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing varnholt need, when missing.
# Safe to run again: it installs nothing that is already there.
set -euo pipefail

# dpkg-dev and man-db: the Debian package's dependencies and its manual pages (test-package.sh);
# python3: the perforated plate of the many-points test (scripts/make_plate.py) and the mesh
# files of every format of the format tests (scripts/mesh_variants.py); the python3-* packages:
# the Python package, its tests and its install from a checkout (src/python).
packages=(g++ cmake make libboost-dev libboost-program-options-dev libgtest-dev faketime time
          libgudhi-dev clang libclang-rt-dev parallel dpkg-dev man-db python3
          python3-dev python3-numpy python3-pybind11 pybind11-dev python3-pytest python3-matplotlib
          python3-scipy python3-tqdm python3-venv python3-pip python3-setuptools python3-wheel)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  source "$(dirname "$0")/apt.sh"
  as_root_when_apt_is_free apt-get update -qq
  as_root_when_apt_is_free apt-get install -y -qq "${missing[@]}"
fi
