#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing varnholt need, when missing,
# without the packages they only recommend; one line per step, the whole output in
# build/setup.log (scripts/apt.sh). Safe to run again: it installs nothing that is already there.
set -euo pipefail

# The build, the tests and the programs the tests run (faketime, GNU parallel, time); clang and
# its runtime: the fuzz test; libhera-dev: bottleneck_bench's comparison with Hera; file and
# dpkg-dev: cpack's package dependencies (dpkg-shlibdeps, which cpack runs only where `file` is),
# man-db: the manual pages (test-package.sh); python3: the perforated plate of the many-points
# test (scripts/make_plate.py) and the mesh files of every format of the format tests
# (scripts/mesh_variants.py); the python3-* packages: the Python package, its tests and its
# install from a checkout (src/python); git: bench/run.sh's baseline; libjs-three: the three.js
# the report pages inline; chromium and python3-websocket: the pages' browser test.
packages=(g++ cmake make libboost-dev libboost-program-options-dev libgtest-dev faketime time
          libgudhi-dev libhera-dev clang libclang-rt-dev parallel file dpkg-dev man-db git python3
          python3-dev python3-numpy python3-pybind11 pybind11-dev python3-pytest python3-matplotlib
          python3-scipy python3-tqdm python3-venv python3-pip python3-setuptools python3-wheel
          libjs-three chromium python3-websocket)
source "$(dirname "$0")/apt.sh"
install_missing_packages "${packages[@]}"
