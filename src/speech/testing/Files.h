#pragma once
// Reading files back in tests. Test code only.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vocalframe::testing {

inline std::string readWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace vocalframe::testing
