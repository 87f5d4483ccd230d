# Run after a unit-test binary is linked (cmake -P): lists its tests and writes one ctest test
# per suite, "<target>:<suite>", which runs that suite's tests each in a child forked from one
# start of the binary (testsupport/ForkedSuiteRunner.h). A crash or a hang still names its
# test in the output, the other tests of the suite still run, and labels still select.
#
# Variables: TEST_TARGET, TEST_EXECUTABLE, TEST_FILE (the ctest file to write), TEST_LABELS,
# TEST_ENVIRONMENT (both ;-lists), PER_TEST_TIMEOUT (seconds).

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${status}):\n${errors}")
endif()

# A line per suite ("Suite." or "Prefix/Suite/0.  # TypeParam = ...") followed by its tests,
# each indented by two spaces. Counted are the tests a plain run would run.
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "[ ]+#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
    set(test "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "(^|/)DISABLED_" AND NOT test MATCHES "^DISABLED_")
      if(NOT DEFINED count_${suite})
        list(APPEND suites "${suite}")
        set(count_${suite} 0)
      endif()
      math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
  endif()
endforeach()

set(content "")
foreach(suite IN LISTS suites)
  set(name "${TEST_TARGET}:${suite}")
  math(EXPR timeout "${count_${suite}} * ${PER_TEST_TIMEOUT}")
  string(APPEND content
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--tavrin_suite=${suite}]==] "
    "[==[--tavrin_test_timeout=${PER_TEST_TIMEOUT}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${timeout} "
    "LABELS [==[${TEST_LABELS}]==] ENVIRONMENT [==[${TEST_ENVIRONMENT}]==])\n")
endforeach()
file(WRITE "${TEST_FILE}" "${content}")
