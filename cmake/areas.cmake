# The library's areas: one folder under src/ and one static library per area. A file includes an
# area's header as "varnholt/<area>/<file>.h", the path it has when installed; the folder is
# reachable under that path only to the targets that link the area, so an include across to an
# area a target does not link does not compile.
#
# varnholt_area(<area> SOURCES <files> [PUBLIC_HEADERS <headers>] [LINKS <areas>] [USES <targets>])
#   builds varnholt_<area> (varnholt::<area> in the CMake package). PUBLIC_HEADERS are the
#   headers a user of the installed library includes; the others stay internal and are not
#   installed. LINKS are the areas it uses, USES other libraries its headers need.
include(GNUInstallDirs)
set(VARNHOLT_AREA_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)
set_property(GLOBAL PROPERTY VARNHOLT_AREAS "")

function(varnholt_area area)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PUBLIC_HEADERS;LINKS;USES")
  set(target varnholt_${area})
  set(root ${VARNHOLT_AREA_INCLUDE_ROOTS}/${area})
  file(MAKE_DIRECTORY ${root}/varnholt)
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/varnholt/${area} SYMBOLIC)
  add_library(${target} STATIC ${arg_SOURCES})
  add_library(varnholt::${area} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${area}
                        # The Python module links the library into a shared object.
                        POSITION_INDEPENDENT_CODE ON)
  # Position-independent code lets another shared object replace any function that is not
  # static, so GCC inlines none of them into its callers: the programs' comparisons took 10 %
  # longer for it. Nothing replaces the library's functions (it is linked statically, into
  # the programs and into the module), so they are compiled as the programs' own code is.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  endif()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>
                             $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  list(TRANSFORM arg_LINKS PREPEND varnholt_)
  target_link_libraries(${target} PUBLIC ${arg_LINKS} ${arg_USES})
  list(TRANSFORM arg_PUBLIC_HEADERS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set_property(TARGET ${target} PROPERTY VARNHOLT_PUBLIC_HEADERS ${arg_PUBLIC_HEADERS})
  set_property(GLOBAL APPEND PROPERTY VARNHOLT_AREAS ${area})
endfunction()

# The areas in the order they build on one another: each uses only areas before it.
set(VARNHOLT_AREA_FOLDERS system store geodesics persistence bottleneck search mesh retrieval cache report)

# Adds the areas' folders from `source_root` (src/), built under `binary_root`; extra arguments
# go to add_subdirectory.
macro(varnholt_add_areas source_root binary_root)
  foreach(area_folder ${VARNHOLT_AREA_FOLDERS})
    add_subdirectory(${source_root}/${area_folder} ${binary_root}/${area_folder} ${ARGN})
  endforeach()
endmacro()
