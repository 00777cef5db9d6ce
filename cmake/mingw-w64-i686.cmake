# Cross build of varnholt for Windows x86 (32-bit) with Debian's MinGW-w64 compilers.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# scripts/windows-test.sh passes this file together with the Boost.Program_options it builds.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(VARNHOLT_MINGW_TRIPLE i686-w64-mingw32)
# The posix thread model: the win32 one lacks std::thread and std::mutex.
set(CMAKE_C_COMPILER ${VARNHOLT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNHOLT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNHOLT_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot only: the host's glibc headers and x86-64
# libraries do not fit the target.
set(CMAKE_FIND_ROOT_PATH /usr/${VARNHOLT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The i686 default is x87 arithmetic with 80-bit intermediates, which rounds differently from
# x86-64 and so changes reported values, epsilon tests and ties: use SSE2 doubles as x86-64 does.
set(VARNHOLT_MINGW_ARITHMETIC "-msse2 -mfpmath=sse")
set(CMAKE_C_FLAGS_INIT "${VARNHOLT_MINGW_ARITHMETIC}")
set(CMAKE_CXX_FLAGS_INIT "${VARNHOLT_MINGW_ARITHMETIC}")

# One self-contained exe that runs where it is copied: the C++ runtime, libgcc and winpthreads
# linked in, so that it imports only DLLs of Windows itself.
# Stack: the matching network's augmenting-path search recurses up to 2n + 1 deep for two
# diagrams of n points together, about 56 bytes a level here. The 2 MiB default of Windows runs
# out near n = 18000, while the n x n cost matrix (2.6 GB) still fits in a large-address-aware
# process; 8 MiB, Linux's usual stack, lasts past the point where the matrix no longer fits.
# Large-address-aware lets the 32-bit process use 4 GiB on 64-bit Windows instead of 2.
set(VARNHOLT_MINGW_STACK_BYTES 8388608)
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ -Wl,--stack,${VARNHOLT_MINGW_STACK_BYTES} -Wl,--large-address-aware")

# Lets CTest and add_custom_command run the built exe.
find_program(VARNHOLT_WINE wine)
if(VARNHOLT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNHOLT_WINE})
endif()
