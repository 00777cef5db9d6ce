# Every dependency is looked for here, before anything is built, and whatever is missing is named
# in one message with the Debian package that provides it.
set(VARNHOLT_MISSING "")

find_package(Boost 1.65 COMPONENTS program_options)
if(NOT Boost_FOUND)
  list(APPEND VARNHOLT_MISSING
       "Boost with Boost.Program_options (Debian: libboost-dev libboost-program-options-dev)")
endif()
find_package(Threads REQUIRED)

if(VARNHOLT_TESTS)
  find_package(GTest)
  if(NOT GTest_FOUND)
    list(APPEND VARNHOLT_MISSING "GoogleTest, for the tests (Debian: libgtest-dev)")
  endif()
  # The persistence oracle test computes diagrams with GUDHI (headers only).
  find_path(VARNHOLT_GUDHI_INCLUDE_DIR gudhi/Simplex_tree.h)
  if(NOT VARNHOLT_GUDHI_INCLUDE_DIR)
    list(APPEND VARNHOLT_MISSING "GUDHI, for the tests (Debian: libgudhi-dev)")
  endif()
  # Programs the tests run: faketime freezes the clock, GNU parallel runs shards side by side.
  find_program(VARNHOLT_FAKETIME faketime)
  if(NOT VARNHOLT_FAKETIME)
    list(APPEND VARNHOLT_MISSING "faketime, for the tests (Debian: faketime)")
  endif()
  find_program(VARNHOLT_PARALLEL parallel)
  if(NOT VARNHOLT_PARALLEL)
    list(APPEND VARNHOLT_MISSING "GNU parallel, for the tests (Debian: parallel)")
  endif()
endif()

if(VARNHOLT_MISSING)
  list(JOIN VARNHOLT_MISSING "\n  " missing)
  message(FATAL_ERROR "Missing:\n  ${missing}\n"
          "On Debian or Ubuntu, 'bash scripts/setup.sh' installs them all. To build the programs "
          "without the tests, configure with -DVARNHOLT_TESTS=OFF.")
endif()
