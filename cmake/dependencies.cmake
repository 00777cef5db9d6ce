# Every dependency is looked for here, before anything is built, and whatever is missing is named
# in one message with the Debian package that provides it.
set(VARNHOLT_MISSING "")

find_package(Boost 1.65 COMPONENTS program_options)
if(NOT Boost_FOUND)
  list(APPEND VARNHOLT_MISSING
       "Boost with Boost.Program_options (Debian: libboost-dev libboost-program-options-dev)")
endif()
find_package(Threads REQUIRED)

# The report pages inline three.js (release 111) and its orbit controls. A cross build makes
# only the command-line program, which has no pages.
set(VARNHOLT_THREE_DIR /usr/share/javascript/three CACHE PATH "Where libjs-three installs three.js")
find_file(VARNHOLT_THREE_JS three.min.js PATHS ${VARNHOLT_THREE_DIR} NO_DEFAULT_PATH)
find_file(VARNHOLT_ORBIT_CONTROLS_JS OrbitControls.js PATHS ${VARNHOLT_THREE_DIR}/examples/js/controls
          NO_DEFAULT_PATH)
if((NOT VARNHOLT_THREE_JS OR NOT VARNHOLT_ORBIT_CONTROLS_JS) AND NOT CMAKE_CROSSCOMPILING)
  list(APPEND VARNHOLT_MISSING "three.js with its examples, for the report pages (Debian: libjs-three)")
endif()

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
