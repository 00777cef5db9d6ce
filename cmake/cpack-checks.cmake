# Read by cpack for every generator (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB")
  # CPackDeb finds the run-time libraries with dpkg-shlibdeps only where `file` is installed, and
  # otherwise writes a package without them in Depends.
  foreach(tool file dpkg-shlibdeps)
    find_program(VARNHOLT_CPACK_TOOL_${tool} ${tool})
    if(NOT VARNHOLT_CPACK_TOOL_${tool})
      message(FATAL_ERROR "cpack -G DEB needs ${tool} to declare the package's libraries "
                          "(Debian: file, dpkg-dev; bash scripts/setup.sh installs them)")
    endif()
  endforeach()
endif()
