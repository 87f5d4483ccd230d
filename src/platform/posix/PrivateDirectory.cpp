#include "foundation/PrivateDirectory.h"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace tavrin::foundation {

std::filesystem::path makePrivateTemporaryDirectory(const std::filesystem::path& parent,
                                                    std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::filesystem::filesystem_error("Could not create a private folder", parent,
                                            std::error_code(errno, std::generic_category()));
  return pattern;
}

}  // namespace tavrin::foundation
