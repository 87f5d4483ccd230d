# Precompiled headers for the headers that nearly every test and JSON-coding translation
# unit parses again: gtest/gmock, nlohmann-json, the JSON coding header and the coroutine
# runtime's task headers. Each set is compiled once, by a small object library of its own,
# and the other targets reuse that result (REUSE_FROM); so a reusing target must compile
# with the same flags as the one that made it (macros and include paths may differ).
#
# With ccache, the presets set the sloppiness that precompiled headers need, and GCC gets
# -fpch-preprocess so that ccache can hash a translation unit that uses one.

# The optimised presets (dev, ci) and the ThreadSanitizer preset turn them off: at -O2, and
# at -O1 under -fsanitize=thread, GCC 12 reports its known false -Warray-bounds finds inside
# inlined std::string code as if that code were ours when the standard headers come from a
# precompiled header (read as text, they stay quiet). The AddressSanitizer build is not
# affected.
option(TAVRIN_PRECOMPILED_HEADERS "Precompile the heavy common headers" ON)
option(TAVRIN_TEST_DEBUG_INFO "Compile test code with debug information" OFF)

set(TAVRIN_PCH_JSON
  <nlohmann/json.hpp>
  [["foundation/JsonCoding.h"]])
set(TAVRIN_PCH_TASKS
  [["runtime/Task.h"]]
  [["runtime/Spawn.h"]]
  [["runtime/Sleep.h"]]
  [["runtime/AsyncStream.h"]]
  [["runtime/VirtualExecutor.h"]])
set(TAVRIN_PCH_TESTS
  <gtest/gtest.h>
  <gmock/gmock.h>)

# tavrin_test_code(<target>): what every target made only of test code gets.
# In the sanitizer builds (Debug) test code is not optimised: it compiles in about two thirds
# of the time, and the code under test keeps the preset's optimisation.
function(tavrin_test_code target)
  if(NOT TAVRIN_TEST_DEBUG_INFO)
    target_compile_options(${target} PRIVATE -g0)
  endif()
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
  # The undefined-behaviour checks stay on the code under test. In test code, unoptimised and
  # full of templates, they put a record beside every access: about half of a test binary's
  # data, which every test process relocates and the leak check scans at its exit.
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*undefined")
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()

# tavrin_pch_origin(<name> LIBRARY|EXECUTABLE HEADERS ... LIBS ...): the target that compiles
# the header set; of the kind of its users, since GCC refuses a header precompiled with -fPIC
# in a translation unit compiled with -fPIE (and the other way round).
function(tavrin_pch_origin name kind)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  if(kind STREQUAL "EXECUTABLE")
    file(GENERATE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
    add_executable(${name} ${source})
  else()
    file(GENERATE OUTPUT ${source} CONTENT "// Only the precompiled header.\n")
    add_library(${name} OBJECT ${source})
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -fpch-preprocess)
  endif()
endfunction()

# The origins: one for library code, one for test code (no debug information by default).
function(tavrin_precompiled_header_origins)
  if(NOT TAVRIN_PRECOMPILED_HEADERS)
    return()
  endif()
  find_package(nlohmann_json 3.11 REQUIRED)
  tavrin_pch_origin(tavrin_pch_library LIBRARY
    HEADERS ${TAVRIN_PCH_JSON} ${TAVRIN_PCH_TASKS}
    LIBS nlohmann_json::nlohmann_json)
  tavrin_pch_origin(tavrin_pch_tests EXECUTABLE
    HEADERS ${TAVRIN_PCH_TESTS} ${TAVRIN_PCH_JSON} ${TAVRIN_PCH_TASKS}
    LIBS GTest::gtest GTest::gmock nlohmann_json::nlohmann_json)
  tavrin_test_code(tavrin_pch_tests)
endfunction()

# tavrin_use_precompiled_headers(<target> LIBRARY|TESTS)
function(tavrin_use_precompiled_headers target kind)
  if(NOT TAVRIN_PRECOMPILED_HEADERS)
    return()
  endif()
  string(TOLOWER ${kind} kind)
  target_precompile_headers(${target} REUSE_FROM tavrin_pch_${kind})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
  # The precompiled header needs nlohmann-json's include path wherever it is used.
  target_link_libraries(${target} PRIVATE nlohmann_json::nlohmann_json)
endfunction()
