#include "library/UnreadableCopy.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "foundation/AtomicFile.h"
#include "foundation/DateForms.h"

namespace tavrin::library {
namespace {

std::string copyPrefix(std::string_view baseName) { return std::string(baseName) + ".unreadable-"; }

// "20261212T185619Z": readable and safe in any file system.
std::string compactStamp(runtime::WallTime now) {
  std::string stamp = foundation::formatIso8601Seconds(now);
  std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
  return stamp;
}

// A copy name of `baseName` in `folder` that no file has yet.
std::filesystem::path freeCopyPath(const std::filesystem::path& folder, std::string_view baseName,
                                   runtime::WallTime now) {
  const std::string stem = copyPrefix(baseName) + compactStamp(now);
  std::filesystem::path path = folder / stem;
  std::error_code error;
  for (int n = 2;
       std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found; ++n)
    path = folder / (stem + "-" + std::to_string(n));
  return path;
}

}  // namespace

std::vector<std::filesystem::path> unreadableCopies(const std::filesystem::path& folder,
                                                    std::string_view baseName) {
  const std::string prefix = copyPrefix(baseName);
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> copies;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->path().filename().string().starts_with(prefix)) continue;
    std::error_code timeError;
    const auto modified = std::filesystem::last_write_time(it->path(), timeError);
    copies.emplace_back(timeError ? std::filesystem::file_time_type::min() : modified, it->path());
  }
  std::sort(copies.begin(), copies.end());
  std::vector<std::filesystem::path> paths;
  for (auto& copy : copies) paths.push_back(std::move(copy.second));
  return paths;
}

std::filesystem::path keepUnreadableCopy(const std::filesystem::path& folder, std::string_view baseName,
                                         std::string_view bytes, runtime::WallTime now) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::filesystem::path path = freeCopyPath(folder, baseName, now);
  try {
    foundation::writeFileAtomically(path, bytes);
  } catch (const std::filesystem::filesystem_error&) {
    return {};
  }
  return path;
}

std::filesystem::path moveUnreadableFileAside(const std::filesystem::path& file, std::string_view baseName,
                                              runtime::WallTime now, std::error_code& error) {
  const std::filesystem::path folder = file.parent_path();
  const std::filesystem::path path = freeCopyPath(folder, baseName, now);
  std::filesystem::rename(file, path, error);
  if (error) return {};
  return path;
}

}  // namespace tavrin::library
