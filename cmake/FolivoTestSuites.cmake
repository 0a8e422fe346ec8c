# Run after a test binary is linked (cmake -P, with SETTINGS naming the file folivo_test_suites()
# wrote): lists the binary's tests and writes a CTest file that registers one test per suite,
# running that suite's cases in one process.
cmake_minimum_required(VERSION 3.25)
include(${SETTINGS})

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                WORKING_DIRECTORY "${TEST_WORKING_DIR}"
                TIMEOUT 60
                OUTPUT_VARIABLE output
                ERROR_VARIABLE errors
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}\n${errors}")
endif()

# Each suite is a line of its own ("Suite." or "Prefix/Suite/0."), its cases follow indented. A
# parameter's or type's description after " # " may hold any character: it goes first, so that the
# lines can be read as a list.
string(REGEX REPLACE " +#[^\n]*" "" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} 0)
  elseif(line MATCHES "^  [^ ]" AND DEFINED suite)
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
  endif()
endforeach()

set(script "")
foreach(suite IN LISTS suites)
  # Each case had the run's default limit of its own; the suite has room for all of them in turn on
  # a slow machine, and still ends a hang.
  math(EXPR timeout "${SECONDS_PER_CASE} * ${cases_${suite}}")
  if(timeout LESS 300)
    set(timeout 300)
  endif()
  # Two binaries may hold suites of one name: the binary's area comes first, as in "export.ExportTest".
  set(name "${TEST_AREA}.${suite}")
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " TIMEOUT ${timeout} ${TEST_PROPERTIES})\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
