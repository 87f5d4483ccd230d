#include "formatting/local/LocalFormatterFiles.h"

#include <fstream>
#include <sstream>

namespace tavrin::formatting {

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

}  // namespace tavrin::formatting
