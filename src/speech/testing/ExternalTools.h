#pragma once
// Running the command-line tools and Python modules that tests check our
// results against (sox, soxi, espeak-ng, numpy, scipy). A missing one skips the
// test with a reason outside CI and fails it in CI, where scripts/install-deps
// provides them all. Test code only.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vocalframe::testing {

inline bool runningInCi() { return std::getenv("CI") != nullptr; }

inline bool haveTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Skips (outside CI) or fails (in CI) the current test when `tool` is not installed.
#define VOCALFRAME_REQUIRE_TOOL(tool)                                                                   \
  do {                                                                                                  \
    if (!::vocalframe::testing::haveTool(tool)) {                                                       \
      if (::vocalframe::testing::runningInCi()) FAIL() << tool << " missing; run scripts/install-deps"; \
      GTEST_SKIP() << tool << " missing; run scripts/install-deps";                                     \
    }                                                                                                   \
  } while (false)

inline bool havePythonModule(const std::string& module) {
  return std::system(("/usr/bin/python3 -c 'import " + module + "' >/dev/null 2>&1").c_str()) == 0;
}

// Skips (outside CI) or fails (in CI) the current test when /usr/bin/python3 cannot import `module`.
#define VOCALFRAME_REQUIRE_PYTHON_MODULE(module, package)                                                  \
  do {                                                                                                     \
    if (!::vocalframe::testing::havePythonModule(module)) {                                                \
      if (::vocalframe::testing::runningInCi()) FAIL() << package << " missing; run scripts/install-deps"; \
      GTEST_SKIP() << package << " missing; run scripts/install-deps";                                     \
    }                                                                                                      \
  } while (false)

// Runs a command line made of fixed words and paths inside the test's own folder.
inline void runTool(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Standard output of a command line, without its trailing line feed.
inline std::string toolOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 256> chunk{};
    while (std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) output += chunk.data();
    ::pclose(pipe);
  }
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

inline std::vector<float> readRawFloats(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<float> samples(std::filesystem::file_size(file) / sizeof(float));
  in.read(reinterpret_cast<char*>(samples.data()),
          static_cast<std::streamsize>(samples.size() * sizeof(float)));
  return samples;
}

}  // namespace vocalframe::testing
