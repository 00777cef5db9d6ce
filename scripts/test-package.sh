#!/usr/bin/env bash
# Installs varnholt as a user would and uses it: cmake --install into a scratch prefix, where a
# small project of its own (tests/consumer) is built against the library; then the Debian
# package made by CPack, installed with dpkg -i, run from its installed path on the examples,
# its manual pages found by man, the consumer built against it; then the package is removed.
#   scripts/test-package.sh
# Build folder: build-package (override with PACKAGE_BUILD_DIR). Installs the Debian packages
# it needs (scripts/setup.sh). Refuses to run when a varnholt package is installed already, so
# that it never removes one it did not install.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/apt.sh

build=${PACKAGE_BUILD_DIR:-build-package}
case $build in /*) ;; *) build=$PWD/$build ;; esac
jobs=${VARNHOLT_JOBS:-$(nproc)}
package=varnholt
public_headers="./varnholt/bottleneck/bottleneck.h ./varnholt/geodesics/geodesics.h \
./varnholt/geodesics/shape_random.h ./varnholt/mesh/fnv1a.h ./varnholt/mesh/mesh_reader.h \
./varnholt/persistence/persistence.h ./varnholt/retrieval/nearest_shapes.h \
./varnholt/retrieval/shape_signature.h ./varnholt/search/prepared_shape.h ./varnholt/store/graph.h \
./varnholt/system/errors.h ./varnholt/system/worker_threads.h "

fail() {
  echo "test-package: $*" >&2
  exit 1
}

build_package() {
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DVARNHOLT_TESTS=OFF -DVARNHOLT_BENCH=OFF -DVARNHOLT_WERROR="${VARNHOLT_WERROR:-OFF}" >/dev/null
  cmake --build "$build" -j"$jobs" >/dev/null
  rm -f "$build"/*.deb
  (cd "$build" && cpack -G DEB >/dev/null)
  deb=$(compgen -G "$build/${package}_*.deb" | head -1) || fail "cpack made no .deb"
  echo "test-package: built ${deb##*/}"
  check_declared_libraries
}

# The run-time libraries the programs link, as dpkg-shlibdeps names them in Depends.
check_declared_libraries() {
  local depends library
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libboost-program-options libc6 libstdc++6; do
    [[ "$depends" == *"$library"* ]] || fail "the package does not declare $library: Depends: $depends"
  done
}

# The consumer project against the installed library under PREFIX; it runs and writes RESULT.
check_consumer() {
  local prefix=$1 consumer=$build/consumer-${1//\//_}
  rm -rf "$consumer"
  cmake -S tests/consumer -B "$consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$consumer" >/dev/null
  "$consumer/consumer" "$consumer/result.txt" >"$consumer/stdout" ||
    fail "the consumer built against $prefix did not compute a distance of 0"
  grep -qx 'Varnholt Distance: 0' "$consumer/stdout" || fail "the consumer printed $(cat "$consumer/stdout")"
}

check_install_prefix() {
  local prefix=$build/prefix
  rm -rf "$prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  for file in bin/varnholt bin/varnholt-matrix include/varnholt/store/graph.h \
              share/man/man1/varnholt.1 share/man/man1/varnholt-matrix.1; do
    [ -e "$prefix/$file" ] || fail "cmake --install left out $file"
  done
  # The public headers alone, each in its area's folder; the areas' internal headers stay out.
  local headers
  headers=$(cd "$prefix/include" && find . -type f | sort | tr '\n' ' ')
  [ "$headers" = "$public_headers" ] || fail "cmake --install put in the headers $headers"
  check_consumer "$prefix"
  echo "test-package: cmake --install and the consumer project: passed"
}

# The installed programs on the examples, with the clock frozen: the distance of the example
# run of the README.
check_installed_programs() {
  local work=$build/installed-run
  rm -rf "$work" && mkdir -p "$work"
  local varnholt
  varnholt=$(command -v varnholt) || fail "varnholt is not on PATH after dpkg -i"
  [ "$varnholt" = /usr/bin/varnholt ] || fail "varnholt runs from $varnholt, not /usr/bin"
  # The faketime wrapper takes the id of this shell (exec): a wrapper of that id killed earlier
  # left its semaphore and shared memory, which would make this one refuse to start.
  sh -c 'rm -f "/dev/shm/sem.faketime_sem_$$" "/dev/shm/faketime_shm_$$"; exec "$@"' sh \
    faketime -f '2026-01-01 00:00:00' varnholt -g examples/sphere.off -G examples/torus.off \
    -d 0.1 -D 0.1 -r "$work/result.txt" >"$work/stdout"
  grep -qx 'Varnholt Distance: 0.416635' "$work/stdout" || fail "varnholt printed $(cat "$work/stdout")"
  [ "$(wc -l <"$work/result.txt")" -eq 18 ] || fail "the result file is not 18 lines"
  varnholt-matrix -d 0.5 -o "$work/matrix.csv" examples/octahedron.off examples/sphere.off
  [ "$(wc -l <"$work/matrix.csv")" -eq 3 ] || fail "varnholt-matrix wrote no 2 x 2 matrix"
  man -w varnholt >/dev/null || fail "man -w varnholt finds no page"
  man -w varnholt-matrix >/dev/null || fail "man -w varnholt-matrix finds no page"
  [ -f /usr/share/doc/$package/copyright ] || fail "the licence is not installed"
  check_consumer /usr
  # Where the package holds the Python module, Debian's python3 imports it.
  if dpkg -L "$package" | grep -q '/dist-packages/'; then
    /usr/bin/python3 -c 'import varnholt' || fail "Debian's python3 cannot import varnholt"
  fi
}

check_debian_package() {
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    fail "a $package package is installed already; remove it first (dpkg -r $package)"
  fi
  as_root_when_apt_is_free dpkg -i "$deb" >/dev/null
  local status=0
  (check_installed_programs) || status=$?
  as_root_when_apt_is_free dpkg -r "$package" >/dev/null
  ((status == 0)) || exit "$status"
  [ ! -e /usr/bin/varnholt ] || fail "dpkg -r left /usr/bin/varnholt behind"
  # python3 imported the module above and left its byte code beside it.
  [ ! -e /usr/lib/python3/dist-packages/varnholt ] ||
    fail "dpkg -r left /usr/lib/python3/dist-packages/varnholt behind: $(ls -A /usr/lib/python3/dist-packages/varnholt)"
  echo "test-package: dpkg -i, the installed programs and pages, dpkg -r: passed"
}

bash scripts/setup.sh
build_package
check_install_prefix
check_debian_package
