#include "speech/foundation/ModelFolderFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vocalframe::foundation {

void createEmptyFileNoFollow(const std::filesystem::path& file) {
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    throw std::filesystem::filesystem_error("cannot create an empty file", file,
                                            std::error_code(errno, std::generic_category()));
  }
  ::close(descriptor);
}

}  // namespace vocalframe::foundation
