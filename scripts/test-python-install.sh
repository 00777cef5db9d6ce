#!/usr/bin/env bash
# Installs the Python package as a user would, into a fresh virtual environment that sees
# Debian's numpy, pybind11 and setuptools, with nothing downloaded, and runs the package's tests
# against the installed copy (not the build tree's).
#   scripts/test-python-install.sh            (environment in build-python-venv/)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
python=/usr/bin/python3  # Debian's interpreter: the python3 first on PATH may lack numpy
venv=${VENV_DIR:-build-python-venv}
rm -rf "$venv"
"$python" -m venv --system-site-packages "$venv"
VARNHOLT_BUILD_JOBS=${VARNHOLT_JOBS:-$(nproc)} \
  "$venv/bin/pip" install --quiet --no-build-isolation --no-index .
# Outside the checkout, so that `import varnholt` finds the installed package.
matrix_binary=$(pwd)/${BUILD_DIR:-build}/src/matrix/varnholt-matrix
tests=$(pwd)/tests/python
report_tests=$(pwd)/tests/report
cd "$venv"
VARNHOLT_MATRIX_BINARY=$matrix_binary MPLBACKEND=Agg \
  bin/python -m pytest -q -p no:cacheprovider "$tests"
# The pages the installed package writes, in the browser (their helper module beside them).
VARNHOLT_MATRIX_BINARY=$matrix_binary MPLBACKEND=Agg PYTHONPATH=$report_tests \
  bin/python -m pytest -q -p no:cacheprovider "$report_tests"
