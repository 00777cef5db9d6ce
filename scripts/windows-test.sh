#!/usr/bin/env bash
# The Windows x86 build: installs what it needs (MinGW-w64, Wine), cross-builds varnholt.exe
# from the same sources as the Linux program, builds the Linux program to compare with, and
# runs the Windows test set (tests/windows) under Wine.
#   scripts/windows-test.sh [--bench]
# --bench then also times the exe on one thread against its default thread count on real mesh
# pairs (bench/windows_threads.sh; a few minutes, so not part of the tests).
# Build folders: build-win (the exe; override with WIN_BUILD_DIR) and build-win-linux (the Linux
# program; LINUX_BUILD_DIR). The exe is build-win/src/app/varnholt.exe. Safe to run again: it
# installs, fetches and builds only what is missing or out of date.
set -euo pipefail
cd "$(dirname "$0")/.."

win_build=${WIN_BUILD_DIR:-build-win}
linux_build=${LINUX_BUILD_DIR:-build-win-linux}
# The build folders as absolute paths: a relative one is taken from the checkout.
case $win_build in /*) ;; *) win_build=$PWD/$win_build ;; esac
case $linux_build in /*) ;; *) linux_build=$PWD/$linux_build ;; esac
jobs=${VARNHOLT_JOBS:-$(nproc)}
werror=${VARNHOLT_WERROR:-OFF}  # ON: compiler warnings fail the build (CI)

source scripts/apt.sh

install_packages() {
  bash scripts/setup.sh  # the Linux build
  # Wine runs a 32-bit exe only with its i386 half; wine64 alone starts nothing.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    quietly "adding the i386 architecture, for Wine" as_root dpkg --add-architecture i386
  fi
  # bc: the ratios of --bench (bench/windows_threads.sh).
  install_missing_packages g++-mingw-w64-i686-posix wine wine32:i386 xz-utils bc
}

build_linux() {
  cmake -S . -B "$linux_build" -DCMAKE_BUILD_TYPE=Release -DVARNHOLT_TESTS=OFF \
    -DVARNHOLT_BENCH=OFF -DVARNHOLT_WERROR="$werror" >/dev/null
  cmake --build "$linux_build" -j"$jobs" --target varnholt >/dev/null
}

build_windows() {
  local boost=$win_build/boost
  VARNHOLT_JOBS=$jobs bash scripts/windows-boost.sh "$boost"
  cmake -S . -B "$win_build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-i686.cmake" \
    -DVARNHOLT_TESTS=OFF -DVARNHOLT_BENCH=OFF -DVARNHOLT_WERROR="$werror" \
    -DBoost_NO_BOOST_CMAKE=ON -DBoost_USE_STATIC_LIBS=ON \
    -DBoost_INCLUDE_DIR="$boost/include" \
    -DBoost_PROGRAM_OPTIONS_LIBRARY_RELEASE="$boost/lib/libboost_program_options.a" >/dev/null
  cmake --build "$win_build" -j"$jobs" --target varnholt >/dev/null
}

install_packages
build_linux
build_windows
bash tests/windows/run-tests.sh "$win_build/src/app/varnholt.exe" \
  "$linux_build/src/app/varnholt" "$win_build/windows-tests"
if [ "${1:-}" = "--bench" ]; then
  bash bench/windows_threads.sh "$win_build/src/app/varnholt.exe"
fi
