# Helpers that give every area the same shape: one static library, one unit-test
# binary beside it, and optionally a second binary for tests that need a real
# component (a display, a sound server, a D-Bus session, a loopback server).

set(TAVRIN_TEST_TIMEOUT 120 CACHE STRING "Default ctest timeout in seconds for one test")

# tavrin_area(<area> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# Creates the static library tavrin_<area>, with include root src/.
function(tavrin_area area)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(tavrin_${area} STATIC ${ARG_SOURCES})
  target_include_directories(tavrin_${area} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tavrin_${area} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# tavrin_tests(<area> SOURCES ... [LIBS ...] [INTEGRATION] [WRAPPER <script args...>]
#              [LABELS ...] [TIMEOUT <s>])
# Unit tests go into <area>_tests; with INTEGRATION into <area>_integration, whose
# tests also carry the label "integration". WRAPPER names a script of ours (for
# example scripts/with-dbus) that starts a private instance of a real component
# for each test process.
function(tavrin_tests area)
  cmake_parse_arguments(ARG "INTEGRATION" "TIMEOUT" "SOURCES;LIBS;WRAPPER;LABELS" ${ARGN})
  if(ARG_INTEGRATION)
    set(target ${area}_integration)
    set(labels ${area} integration ${ARG_LABELS})
  else()
    set(target ${area}_tests)
    set(labels ${area} ${ARG_LABELS})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${TAVRIN_TEST_TIMEOUT})
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} tavrin_testmain GTest::gtest GTest::gmock)
  if(ARG_WRAPPER)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${ARG_WRAPPER})
  endif()
  set(sandbox ${CMAKE_BINARY_DIR}/test-sandbox/${target})
  file(MAKE_DIRECTORY ${sandbox})
  set(environment "TAVRIN_TEST_SANDBOX=${sandbox};XCTestConfigurationFilePath=tavrin-tests;HOME=${sandbox};XDG_CONFIG_HOME=${sandbox}/config;XDG_DATA_HOME=${sandbox}/data;XDG_RUNTIME_DIR=${sandbox}/run;TAVRIN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  # gtest_discover_tests hands PROPERTIES through several rounds of list
  # expansion before set_tests_properties sees them: escape the separators of
  # list values once per round, or only their first item reaches the test.
  string(REPLACE ";" "\\\\\\\\\\\\\\;" labels "${labels}")
  string(REPLACE ";" "\\\\\\\\\\\\\\;" environment "${environment}")
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    # Discovery at test time writes the properties verbatim into the include file.
    DISCOVERY_MODE PRE_TEST
    PROPERTIES
      LABELS "${labels}"
      TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "${environment}")
endfunction()
