#pragma once
// Small file helpers of the local formatter's tests.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "formatting/local/LocalFormatterFiles.h"

namespace tavrin::formatting::testfiles {

inline std::string contentOf(const std::filesystem::path& path) { return readWholeFile(path).value_or(""); }

inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace tavrin::formatting::testfiles
