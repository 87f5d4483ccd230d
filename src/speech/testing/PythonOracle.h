#pragma once
// Runs a small Python program as the reference for our numeric routines. The
// inputs go to the program's standard input, one vector per line as
// whitespace-separated floats (exact to float32, "inf" and "nan" included); the
// program prints one vector per line in the same form, and the lines come back
// as vectors of doubles. Test code only.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "speech/testing/ExternalTools.h"

namespace vocalframe::testing {

inline std::string numberLine(const std::vector<float>& values) {
  std::string line;
  for (float value : values) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g ", static_cast<double>(value));
    line += text;
  }
  return line;
}

inline std::vector<double> numbersOf(const std::string& line) {
  std::vector<double> values;
  std::istringstream in(line);
  for (std::string word; in >> word;) values.push_back(std::strtod(word.c_str(), nullptr));
  return values;
}

// `program` must not contain single quotes.
inline std::vector<std::vector<double>> runPythonOracle(const std::string& program,
                                                        const std::vector<std::vector<float>>& inputs) {
  const auto folder = std::filesystem::path(std::getenv("HOME")) / "oracle";
  std::filesystem::create_directories(folder);
  const auto input = folder / "input.txt";
  {
    std::ofstream out(input);
    for (const auto& vector : inputs) out << numberLine(vector) << "\n";
  }
  const std::string output = toolOutput("/usr/bin/python3 -c '" + program + "' < " + quoted(input));
  std::vector<std::vector<double>> results;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) results.push_back(numbersOf(line));
  return results;
}

}  // namespace vocalframe::testing
