#!/usr/bin/env bash
# Installs what is missing, builds varnholt in build/ and runs it on the two bundled example
# meshes, a sphere and a torus; prints the result file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"${VARNHOLT_JOBS:-$(nproc)}" --target varnholt
build/src/app/varnholt -g examples/sphere.off -G examples/torus.off -d 0.1 -D 0.1 -r result.txt
echo
echo "result.txt:"
cat result.txt
