# cmake --install: the two programs with their manual pages, the library's areas with their
# public headers (include/varnholt/<area>/) as the CMake package varnholt (find_package(varnholt),
# varnholt::<area>), the licence; and
# cpack -G DEB: all of it as one Debian package. The version is the project's.
include(CMakePackageConfigHelpers)

set(VARNHOLT_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/varnholt)

install(TARGETS varnholt varnholt-matrix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
get_property(VARNHOLT_AREAS GLOBAL PROPERTY VARNHOLT_AREAS)
foreach(area ${VARNHOLT_AREAS})
  install(TARGETS varnholt_${area} EXPORT varnholtTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  get_target_property(headers varnholt_${area} VARNHOLT_PUBLIC_HEADERS)
  if(headers)
    install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/varnholt/${area})
  endif()
endforeach()
install(EXPORT varnholtTargets NAMESPACE varnholt:: DESTINATION ${VARNHOLT_CMAKE_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/varnholtConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/varnholtConfig.cmake
                              INSTALL_DESTINATION ${VARNHOLT_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/varnholtConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/varnholtConfig.cmake
              ${PROJECT_BINARY_DIR}/varnholtConfigVersion.cmake
        DESTINATION ${VARNHOLT_CMAKE_PACKAGE_DIR})

foreach(page varnholt.1 varnholt-matrix.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
# Debian keeps a package's licence in /usr/share/doc/<package>/copyright.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

set(CPACK_PACKAGE_NAME varnholt)
set(CPACK_PACKAGE_VENDOR "The varnholt developers")
set(CPACK_PACKAGE_CONTACT "The varnholt developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Varnholt distance between triangle meshes from persistence diagrams of geodesic distances")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "varnholt measures how different two shapes are: the Hausdorff distance between the sets "
       "of persistence diagrams of the geodesic distances from base points of their meshes. "
       "varnholt-matrix computes the distance matrix of a collection. With the graph library, "
       "its headers and a CMake package for C++ projects.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The run-time libraries (Boost.Program_options, the C and C++ libraries) as dpkg-shlibdeps
# finds them in the programs; the library's users also need the Boost headers.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libboost-dev")
# The Python package's interpreter and numpy, when it is built (src/python), and the removal of
# the byte code that python3 leaves beside it.
if(VARNHOLT_DEB_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${VARNHOLT_DEB_DEPENDS}")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${VARNHOLT_DEB_RECOMMENDS}")
  set(VARNHOLT_INSTALLED_PYTHON_PACKAGE
      ${CMAKE_INSTALL_PREFIX}/${VARNHOLT_PYTHON_INSTALL_DIR}/varnholt)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/deb-prerm.in ${PROJECT_BINARY_DIR}/deb/prerm @ONLY)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/deb/prerm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)  # maintainer scripts executable
endif()
# Without `file`, cpack skips dpkg-shlibdeps and writes a package that declares no libraries:
# cpack -G DEB stops instead (cmake/cpack-checks.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-checks.cmake)
include(CPack)
