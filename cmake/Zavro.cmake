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

# Unity builds: the files of a folder are compiled together, a few at a time,
# as one translation unit. Most of a file's compile time goes to the inline and
# template code of the headers it shares with its neighbours (the standard
# library, nlohmann-json, Asio, GoogleTest, the store), which a batch parses,
# instantiates, optimizes and instruments once instead of once per file.
#
# A batch holds files of one folder only (at most ZAVRO_UNITY_BATCH_SIZE, in
# name order), so a file added to a folder changes no other folder's batches.
# The files of a batch share one scope: two files of a folder must not define
# the same name at namespace scope, not even in an anonymous namespace or as
# `static`, and a file's macros reach the files after it (#undef them).
# -DZAVRO_UNITY_BUILD=OFF compiles every file alone (e.g. to check that each
# includes what it uses, or for tools that read compile_commands.json).
option(ZAVRO_UNITY_BUILD "Compile the files of each folder in batches (unity build)" ON)
set(ZAVRO_UNITY_BATCH_SIZE 8 CACHE STRING "Files of a folder per translation unit in unity builds")
# Folders (from the repository root, with their subfolders) whose files compile
# one at a time because they follow a convention of file-local names: a
# feature's file calls its feature, state and action Feature, State and Action.
# (The tests of features and views use such names too, each file inside a
# namespace named after it, so they batch.)
set(ZAVRO_UNITY_EXCLUDE_DIRS Extension/Source/Features)
# Folders whose files batch together with those of their subfolders, as if
# they were one folder: the features' tests, one subfolder per feature, share
# most of their code (the store, the test store, the features' states).
set(ZAVRO_UNITY_WHOLE_DIRS Tests/Extension/Features)

# Puts the target's C++ sources into unity batches by folder.
function(zavro_unity_batches target)
  if(NOT ZAVRO_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(grouped FALSE)
  foreach(source ${sources})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE path)
    if(NOT path MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE relative)
    cmake_path(GET relative PARENT_PATH folder)
    set(excluded FALSE)
    foreach(dir ${ZAVRO_UNITY_EXCLUDE_DIRS})
      if(folder STREQUAL dir OR folder MATCHES "^${dir}/")
        set(excluded TRUE)
      endif()
    endforeach()
    if(excluded)
      continue()
    endif()
    foreach(dir ${ZAVRO_UNITY_WHOLE_DIRS})
      if(folder MATCHES "^${dir}/")
        set(folder "${dir}")
      endif()
    endforeach()
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
    endif()
    math(EXPR batch "${count_${key}} / ${ZAVRO_UNITY_BATCH_SIZE}")
    math(EXPR count_${key} "${count_${key}} + 1")
    set_source_files_properties("${path}" TARGET_DIRECTORY ${target}
      PROPERTIES UNITY_GROUP "${key}_${batch}")
    set(grouped TRUE)
  endforeach()
  if(NOT grouped)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC takes the files of a batch for headers and reports each class of a file
  # with a member whose type comes from the file's anonymous namespace (or is a
  # lambda's), which only means something in a real header.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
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
    zavro_unity_batches(${target})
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
# (CTest starts the program once per test), each with a temporary HOME. The
# tests are listed by cmake/TestDiscovery.cmake when CTest starts. A test is
# reported by its process's exit status alone: 0 passed, ZAVRO_TEST_SKIP_CODE
# skipped (the test main returns it when the test skipped itself with
# GTEST_SKIP and nothing failed), anything else failed, whatever the test
# printed; a DISABLED_ test is not run. A program that lists no tests adds a
# failing test. The time-out catches a hang: the slowest tests take over a
# minute under ThreadSanitizer on a busy machine.
#
# The skip code is no sanitizer's: AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer exit 1 after a report and ThreadSanitizer 66 (the
# presets and scripts leave their exitcode option alone), so a report at exit
# after GTEST_SKIP fails the test.
set(ZAVRO_TEST_SKIP_CODE 77)

# A program whose folder is gone or holds no test source is a configure error,
# not a smaller run (see zavro_check_test_folders).
function(zavro_test target dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT srcs)
    message(FATAL_ERROR "The test program ${target} is made of the folder "
      "${CMAKE_CURRENT_SOURCE_DIR}/${dir}, which holds no test source (.cpp): was the folder "
      "renamed or removed? Name its new folder in ${CMAKE_CURRENT_LIST_FILE}, or remove the program.")
  endif()
  set_property(GLOBAL APPEND PROPERTY ZAVRO_TEST_FOLDERS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE zavro_test_support ${ARG_DEPS})
  zavro_apply_warnings(${target})
  zavro_unity_batches(${target})
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${target}_discovery.cmake")
  file(GENERATE OUTPUT "${include}" CONTENT
"set(ZAVRO_TEST_TARGET [==[${target}]==])
set(ZAVRO_TEST_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(ZAVRO_TEST_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(ZAVRO_TEST_PROPERTIES \"TIMEOUT 300 SKIP_RETURN_CODE ${ZAVRO_TEST_SKIP_CODE}\")
set(ZAVRO_TEST_LIST_TIMEOUT 60)
set(ZAVRO_TEST_CMAKE [==[${CMAKE_COMMAND}]==])
set(ZAVRO_TEST_INCLUDE [==[${include}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/TestDiscovery.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
endfunction()

# zavro_check_test_folders(OTHER <dir>...)
# Every test source (.cpp) under the current folder belongs to a test program
# (zavro_test) or lies in one of the OTHER folders (support code, helper
# programs, fuzz targets); else configure fails, naming its folder: a test
# folder added or renamed without its program would run no test of it.
function(zavro_check_test_folders)
  cmake_parse_arguments(ARG "" "" "OTHER" ${ARGN})
  get_property(folders GLOBAL PROPERTY ZAVRO_TEST_FOLDERS)
  foreach(dir ${ARG_OTHER})
    list(APPEND folders "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
  endforeach()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(orphans "")
  foreach(src ${srcs})
    set(owned FALSE)
    foreach(folder ${folders})
      cmake_path(IS_PREFIX folder "${src}" NORMALIZE owned)
      if(owned)
        break()
      endif()
    endforeach()
    if(NOT owned)
      cmake_path(GET src PARENT_PATH parent)
      list(APPEND orphans "${parent}")
    endif()
  endforeach()
  if(orphans)
    list(REMOVE_DUPLICATES orphans)
    list(JOIN orphans "\n  " listed)
    message(FATAL_ERROR "These folders hold test sources that no test program builds:\n  ${listed}\n"
      "Give each a program with zavro_test in ${CMAKE_CURRENT_LIST_FILE}, or add it to the "
      "program of the folder it was moved from.")
  endif()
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
