#pragma once
// Reading files back in tests. Test code only.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// Every file below `folder` with its content, for comparing a folder before and after.
inline std::map<std::string, std::string> contentsOf(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(folder).string()] = readWholeFile(entry.path());
  }
  return files;
}

}  // namespace vocalframe::testing
