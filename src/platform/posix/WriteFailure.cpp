#include "foundation/WriteFailure.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin::foundation {
namespace {

// Whether the folder, or the nearest of its parents that exists, takes no writes.
bool refusesWrites(std::filesystem::path folder) {
  std::error_code error;
  while (!folder.empty() && !std::filesystem::exists(folder, error) && folder != folder.parent_path())
    folder = folder.parent_path();
  struct statvfs facts {};
  if (::statvfs(folder.c_str(), &facts) == 0 && (facts.f_flag & ST_RDONLY) != 0) return true;
  return ::access(folder.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM);
}

}  // namespace

WriteFailureCause writeFailureCause(const std::error_code& error, const std::filesystem::path& folder) {
  const auto condition = error.default_error_condition();
  if (condition == std::errc::read_only_file_system || condition == std::errc::permission_denied ||
      condition == std::errc::operation_not_permitted)
    return WriteFailureCause::readOnly;
  if (condition == std::errc::no_space_on_device || condition == std::errc::file_too_large ||
      (condition.category() == std::generic_category() && condition.value() == EDQUOT))
    return WriteFailureCause::noSpace;
  return refusesWrites(folder) ? WriteFailureCause::readOnly : WriteFailureCause::noSpace;
}

}  // namespace tavrin::foundation
