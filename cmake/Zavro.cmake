# Build helpers shared by every folder. Sources are found by globbing, so a new
# file in a folder needs no edit here.

set(ZAVRO_WARNINGS -Wall -Wextra -Wpedantic)
# GCC 12 pairs the class-specific operator delete of Asio's coroutine frames
# with the global operator new inlined into their operator new, and reports a
# mismatch that is not there whenever its inlining happens to see both (a
# coroutine in a file with enough other code is enough). AddressSanitizer still
# checks every allocation against its release at run time.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND ZAVRO_WARNINGS -Wno-mismatched-new-delete)
endif()
if(ZAVRO_WERROR)
  list(APPEND ZAVRO_WARNINGS -Werror)
  # GCC 12 reports -Wrestrict inside libstdc++'s own std::string code at -O3
  # (GCC bug 105651), where no overlap can happen; it stays a warning there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND ZAVRO_WARNINGS -Wno-error=restrict)
  endif()
endif()

function(zavro_apply_warnings target)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    target_compile_options(${target} PRIVATE ${ZAVRO_WARNINGS})
  endif()
endfunction()

# zavro_library(<target> <dir> [EXCLUDE <dir>...] [DEPS <target>...])
# A static library of every .cpp under <dir>; an interface library while the
# folder holds headers only. Includes are written from the repository root.
function(zavro_library target dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${ex}/")
  endforeach()
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    target_compile_definitions(${target} PUBLIC
      ZAVRO_RESOURCES_DIR="${CMAKE_BINARY_DIR}/Resources"
      ZAVRO_VERSION="${PROJECT_VERSION}")
    zavro_apply_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    target_compile_definitions(${target} INTERFACE
      ZAVRO_RESOURCES_DIR="${CMAKE_BINARY_DIR}/Resources"
      ZAVRO_VERSION="${PROJECT_VERSION}")
  endif()
endfunction()

# zavro_test(<target> <dir> DEPS <target>...)
# One test program per folder of Tests/; every test runs in its own process
# (CTest starts the program once per test), each with a temporary HOME. A test
# that skips itself (GTEST_SKIP) is reported as skipped, not as passed.
function(zavro_test target dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE zavro_test_support ${ARG_DEPS})
  zavro_apply_warnings(${target})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

# Copies Resources/ into the build and writes the info dictionary from the
# project version.
function(zavro_resources out)
  file(GLOB_RECURSE res CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/Resources
       ${PROJECT_SOURCE_DIR}/Resources/*)
  list(FILTER res EXCLUDE REGEX "^Info\\.json\\.in$")
  foreach(f ${res})
    configure_file(${PROJECT_SOURCE_DIR}/Resources/${f} ${out}/${f} COPYONLY)
  endforeach()
  if(EXISTS ${PROJECT_SOURCE_DIR}/Resources/Info.json.in)
    configure_file(${PROJECT_SOURCE_DIR}/Resources/Info.json.in ${out}/Info.json @ONLY)
  endif()
endfunction()
