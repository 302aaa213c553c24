# Configures small projects laid out as Tests/ is, each with the project's own
# zavro_test and zavro_check_test_folders, and checks which configure and
# which fail, with what message: a folder of tests must never drop out of the
# run unseen.
# Run as: cmake -DZAVRO_SOURCE_DIR=<repository> -DWORK_DIR=<scratch folder> -P TestFolderCheck.cmake
cmake_minimum_required(VERSION 3.25)

# One case per line: name | folders with a test source | programs (name=folder),
# both separated by commas | expected
# ("ok", or a text the failure names).
set(cases
  "intact|Alpha,Beta/Inner,Support,Programs|test_alpha=Alpha,test_beta=Beta|ok"
  "program folder renamed|Alpha,Gamma|test_alpha=Alpha,test_beta=Beta|test_beta is made of the folder"
  "program folder removed|Alpha|test_alpha=Alpha,test_beta=Beta|holds no test source"
  "folder without a program|Alpha,Beta,Delta/Deep|test_alpha=Alpha,test_beta=Beta|Tests/Delta/Deep"
  "sibling with a longer name|Alpha,AlphaMore|test_alpha=Alpha|Tests/AlphaMore"
)

set(failures "")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 folders)
  list(GET fields 2 programs)
  list(GET fields 3 expected)
  string(REPLACE "," ";" folders "${folders}")
  string(REPLACE "," ";" programs "${programs}")
  math(EXPR index "${index} + 1")
  set(root "${WORK_DIR}/case${index}")
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/CMakeLists.txt"
"cmake_minimum_required(VERSION 3.25)
project(FolderCheck LANGUAGES NONE)
set(ZAVRO_UNITY_BUILD OFF)
include([==[${ZAVRO_SOURCE_DIR}/cmake/Zavro.cmake]==])
add_subdirectory(Tests)
")
  set(lists "add_library(zavro_test_support INTERFACE)\n")
  foreach(program IN LISTS programs)
    string(REPLACE "=" ";" pair "${program}")
    list(GET pair 0 target)
    list(GET pair 1 dir)
    string(APPEND lists "zavro_test(${target} ${dir})\n")
  endforeach()
  string(APPEND lists "zavro_check_test_folders(OTHER Support Programs)\n")
  file(WRITE "${root}/Tests/CMakeLists.txt" "${lists}")
  foreach(folder IN LISTS folders)
    file(WRITE "${root}/Tests/${folder}/Test.cpp" "int placeholder;\n")
  endforeach()
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${root}" -B "${root}/build"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  # CMake wraps a message's long lines: compare the text without line breaks.
  string(REGEX REPLACE "[\n ]+" " " said "${errors}")
  # Only the configure step counts: the projects enable no language (finding
  # a compiler takes seconds per case), so generating their programs fails.
  string(FIND "${output}" "Configuring done" configured)
  if(configured EQUAL -1)
    set(result 1)
  else()
    set(result 0)
  endif()
  if(expected STREQUAL "ok")
    if(NOT result EQUAL 0)
      list(APPEND failures "${name}: configure failed:\n${errors}")
    endif()
  elseif(result EQUAL 0)
    list(APPEND failures "${name}: configure succeeded, expected it to fail naming \"${expected}\"")
  else()
    string(FIND "${said}" "${expected}" at)
    if(at EQUAL -1)
      list(APPEND failures "${name}: the failure does not name \"${expected}\":\n${errors}")
    endif()
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" report)
  message(FATAL_ERROR "${report}")
endif()
