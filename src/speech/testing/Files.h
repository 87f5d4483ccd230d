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

// Writes `content` as the whole file, creating its folders.
inline void writeWholeFile(const std::filesystem::path& file, const std::string& content) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

}  // namespace vocalframe::testing
