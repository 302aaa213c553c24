# Adds the tests of one GoogleTest program to CTest, one CTest test per
# GoogleTest test, each started in a process of its own. CTest reads this file
# before it runs anything, through the file zavro_test (Zavro.cmake) writes for
# each program, which sets:
#   ZAVRO_TEST_TARGET       the program's target name
#   ZAVRO_TEST_PROGRAM      the program's path
#   ZAVRO_TEST_WORKING_DIR  where its tests run
#   ZAVRO_TEST_PROPERTIES   the properties of each test (TIMEOUT, SKIP_RETURN_CODE)
#   ZAVRO_TEST_LIST_TIMEOUT seconds the listing may take
#   ZAVRO_TEST_CMAKE        the cmake that runs the check of a failed listing
#   ZAVRO_TEST_INCLUDE      that file itself
#
# It stands in for CMake's gtest_discover_tests, which gives every test a
# SKIP_REGULAR_EXPRESSION on GoogleTest's "[  SKIPPED ]": CTest then reports a
# test that printed it as skipped whatever its exit status (AddressSanitizer's
# report at exit after GTEST_SKIP exits 1), and no later property takes that
# back. Here only the exit status counts: the test main returns the skip code
# when every test it ran skipped and none failed, and any other non-zero status
# is a failure.
#
# A CTest test is named as its GoogleTest test, so `--gtest_filter=<name>` runs
# it by hand. A DISABLED_ test is added as disabled (CTest: "Not Run
# (Disabled)"). A program whose listing fails or lists no test adds one failing
# test, <target>_LISTS_NO_TESTS, that shows what the listing printed; one that
# is not built adds <target>_NOT_BUILT, as gtest_discover_tests does.
#
# Run as `cmake -DZAVRO_TEST_LISTING_REPORT=<file> -P TestDiscovery.cmake`, it
# is that failing test: it prints the report and fails.

cmake_minimum_required(VERSION 3.25)

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${ZAVRO_TEST_LISTING_REPORT}" report)
  message(FATAL_ERROR "${report}")
endif()

set(tests_file "${ZAVRO_TEST_WORKING_DIR}/${ZAVRO_TEST_TARGET}_tests.cmake")
set(report_file "${ZAVRO_TEST_WORKING_DIR}/${ZAVRO_TEST_TARGET}_listing.txt")

if(NOT EXISTS "${ZAVRO_TEST_PROGRAM}")
  add_test(${ZAVRO_TEST_TARGET}_NOT_BUILT ${ZAVRO_TEST_TARGET}_NOT_BUILT)
else()
  # The listing is kept until the program, this file or the program's include
  # file changes.
  if(NOT EXISTS "${tests_file}"
     OR NOT "${tests_file}" IS_NEWER_THAN "${ZAVRO_TEST_PROGRAM}"
     OR NOT "${tests_file}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}"
     OR NOT "${tests_file}" IS_NEWER_THAN "${ZAVRO_TEST_INCLUDE}")
    execute_process(
      COMMAND "${ZAVRO_TEST_PROGRAM}" --gtest_list_tests
      WORKING_DIRECTORY "${ZAVRO_TEST_WORKING_DIR}"
      TIMEOUT ${ZAVRO_TEST_LIST_TIMEOUT}
      OUTPUT_VARIABLE output
      ERROR_VARIABLE errors
      RESULT_VARIABLE result)

    # A suite's line is its name and a dot, a test's line two spaces and its
    # name; a parameter's value follows as a comment ("  # GetParam() = ..."),
    # dropped first: it is free text. Names hold no brackets nor semicolons,
    # which would upset the list of lines.
    string(REGEX REPLACE " *#[^\n]*" "" names "${output}")
    foreach(char "[" "]" ";")
      string(REPLACE "${char}" " " names "${names}")
    endforeach()
    string(REPLACE "\n" ";" lines "${names}")
    set(script "")
    set(count 0)
    set(suite "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^([A-Za-z0-9_/]+)\\.$")
        set(suite "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^  ([A-Za-z0-9_/]+)$" AND NOT suite STREQUAL "")
        set(name "${suite}.${CMAKE_MATCH_1}")
        string(APPEND script
          "add_test([==[${name}]==] [==[${ZAVRO_TEST_PROGRAM}]==]"
          " [==[--gtest_filter=${name}]==] --gtest_also_run_disabled_tests)\n"
          "set_tests_properties([==[${name}]==] PROPERTIES"
          " WORKING_DIRECTORY [==[${ZAVRO_TEST_WORKING_DIR}]==] ${ZAVRO_TEST_PROPERTIES})\n")
        if(name MATCHES "(^|[./])DISABLED_")
          string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
        endif()
        math(EXPR count "${count} + 1")
      endif()
    endforeach()

    if(NOT result STREQUAL "0" OR count EQUAL 0)
      if(NOT result STREQUAL "0")
        set(why "its listing (--gtest_list_tests) ended with \"${result}\"")
      else()
        set(why "it lists no tests (--gtest_list_tests)")
      endif()
      file(WRITE "${report_file}"
        "${ZAVRO_TEST_TARGET}: none of its tests ran: ${why}.\n"
        "Program: ${ZAVRO_TEST_PROGRAM}\n"
        "Output:\n${output}\nErrors:\n${errors}\n")
      # Nothing is kept, so the next run lists again.
      file(REMOVE "${tests_file}")
      add_test(${ZAVRO_TEST_TARGET}_LISTS_NO_TESTS "${ZAVRO_TEST_CMAKE}"
        "-DZAVRO_TEST_LISTING_REPORT=${report_file}" -P "${CMAKE_CURRENT_LIST_FILE}")
    else()
      file(REMOVE "${report_file}")
      file(WRITE "${tests_file}" "${script}")
    endif()
  endif()
  if(EXISTS "${tests_file}")
    include("${tests_file}")
  endif()
endif()
