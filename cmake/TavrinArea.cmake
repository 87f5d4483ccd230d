# Helpers that give every area the same shape: one static library, one unit-test
# binary beside it, and optionally a second binary for tests that need a real
# component (a display, a sound server, a D-Bus session, a loopback server).

set(TAVRIN_TEST_TIMEOUT 120 CACHE STRING "Default ctest timeout in seconds for one test")
option(TAVRIN_TEST_SUITE_PROCESSES
       "Register unit tests as one ctest test per suite, each test run in a child forked from one start of the binary"
       ON)

include(TavrinPrecompiledHeaders)
# Areas whose code mostly codes JSON records or awaits tasks: their libraries reuse the
# precompiled JSON and task headers.
set(TAVRIN_JSON_HEAVY_AREAS foundation backend speech library formatting)

# Everything the ThreadSanitizer build compiles besides runtime_tests: the <area>_tsan
# binaries add themselves (see tavrin_tests ... TSAN).
add_custom_target(tsan_tests)

# tavrin_area(<area> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# Creates the static library tavrin_<area>, with include root src/.
function(tavrin_area area)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(tavrin_${area} STATIC ${ARG_SOURCES})
  target_include_directories(tavrin_${area} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tavrin_${area} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(area IN_LIST TAVRIN_JSON_HEAVY_AREAS)
    tavrin_use_precompiled_headers(tavrin_${area} LIBRARY)
  endif()
endfunction()

# tavrin_discover_suites(<target> <labels> <environment> <per-test timeout>): once the unit-test
# binary is linked, one ctest test per suite (cmake/TavrinDiscoverSuites.cmake). A sanitizer
# binary's start (relocating and registering its globals) costs far more than most unit tests,
# so it is paid once per suite; each test still runs in a process of its own, a fork.
function(tavrin_discover_suites target labels environment timeout)
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  # A ; would split the command's argument: the lists travel as $<SEMICOLON>.
  string(REPLACE ";" "$<SEMICOLON>" labels "${labels}")
  string(REPLACE ";" "$<SEMICOLON>" environment "${environment}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DTEST_TARGET=${target} -DTEST_EXECUTABLE=$<TARGET_FILE:${target}>
            -DTEST_FILE=${tests_file} "-DTEST_LABELS=${labels}" "-DTEST_ENVIRONMENT=${environment}"
            -DPER_TEST_TIMEOUT=${timeout} -P ${PROJECT_SOURCE_DIR}/cmake/TavrinDiscoverSuites.cmake
    BYPRODUCTS ${tests_file}
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${tests_file}\")\n"
    "  include(\"${tests_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# tavrin_tests(<area> SOURCES ... [LIBS ...] [INTEGRATION | TSAN | PUBLISHED] [WRAPPER <script args...>]
#              [LABELS ...] [TIMEOUT <s>])
# Unit tests go into <area>_tests; with INTEGRATION into <area>_integration, whose
# tests also carry the label "integration". With TSAN into <area>_tsan, a small binary
# of the tests that must also run under ThreadSanitizer, labelled "tsan"; the tsan
# preset builds only runtime_tests and these. With PUBLISHED into <area>_published,
# labelled "published": tests of the real published model files, which only a user who
# placed them can run; every test preset but "published" leaves this label out. WRAPPER names a script of ours (for
# example scripts/with-dbus) that starts a private instance of a real component
# for each test process. ENVIRONMENT adds NAME=value settings to every test of the binary
# (for example OPENBLAS_NUM_THREADS=1, so numeric results do not depend on the machine).
function(tavrin_tests area)
  cmake_parse_arguments(ARG "INTEGRATION;TSAN;PUBLISHED" "TIMEOUT" "SOURCES;LIBS;WRAPPER;LABELS;ENVIRONMENT" ${ARGN})
  if(ARG_INTEGRATION)
    set(target ${area}_integration)
    set(labels ${area} integration ${ARG_LABELS})
  elseif(ARG_PUBLISHED)
    set(target ${area}_published)
    set(labels ${area} published ${ARG_LABELS})
  elseif(ARG_TSAN)
    set(target ${area}_tsan)
    set(labels ${area} tsan ${ARG_LABELS})
  else()
    set(target ${area}_tests)
    set(labels ${area} ${ARG_LABELS})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${TAVRIN_TEST_TIMEOUT})
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} tavrin_testmain GTest::gtest GTest::gmock)
  tavrin_test_code(${target})
  # Linked at a fixed address: a position-independent sanitizer binary spends most of its start
  # relocating the millions of pointers in its checks' data, and every test process pays it.
  # ThreadSanitizer's memory layout expects a position-independent program.
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=thread")
    target_link_options(${target} PRIVATE -no-pie)
  endif()
  # Qt's targets compile their users with -fPIC, which the header precompiled for test
  # executables (-fPIE) does not fit; those few files parse the headers themselves.
  if(NOT ARG_LIBS MATCHES "Qt6::")
    tavrin_use_precompiled_headers(${target} TESTS)
  endif()
  if(ARG_TSAN)
    add_dependencies(tsan_tests ${target})
  endif()
  if(ARG_WRAPPER)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${ARG_WRAPPER})
  endif()
  set(sandbox ${CMAKE_BINARY_DIR}/test-sandbox/${target})
  file(MAKE_DIRECTORY ${sandbox})
  set(environment "TAVRIN_TEST_SANDBOX=${sandbox};XCTestConfigurationFilePath=tavrin-tests;HOME=${sandbox};XDG_CONFIG_HOME=${sandbox}/config;XDG_DATA_HOME=${sandbox}/data;XDG_RUNTIME_DIR=${sandbox}/run;TAVRIN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  foreach(setting IN LISTS ARG_ENVIRONMENT)
    string(APPEND environment ";${setting}")
  endforeach()
  if(NOT ARG_INTEGRATION AND NOT ARG_TSAN AND NOT ARG_PUBLISHED AND TAVRIN_TEST_SUITE_PROCESSES)
    tavrin_discover_suites(${target} "${labels}" "${environment}" ${ARG_TIMEOUT})
    return()
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  # gtest_discover_tests flattens list-valued PROPERTIES (every item after the first would
  # be read as a property name), so the labels and the environment are set by a script
  # that ctest includes after the discovered tests, on the list of their names.
  set(properties ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${properties}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\" ENVIRONMENT \"${environment}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties})
endfunction()
