#include "library/UnreadableCopy.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "foundation/AtomicFile.h"
#include "foundation/DateForms.h"

namespace tavrin::library {
namespace {

std::string copyPrefix(std::string_view baseName) { return std::string(baseName) + ".unreadable-"; }

// "20261212T185619Z": sorts in time order and is safe in any file system.
std::string compactStamp(runtime::WallTime now) {
  std::string stamp = foundation::formatIso8601Seconds(now);
  std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
  return stamp;
}

}  // namespace

std::vector<std::filesystem::path> unreadableCopies(const std::filesystem::path& folder,
                                                    std::string_view baseName) {
  const std::string prefix = copyPrefix(baseName);
  std::vector<std::filesystem::path> copies;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with(prefix)) copies.push_back(it->path());
  }
  std::sort(copies.begin(), copies.end());
  return copies;
}

std::filesystem::path keepUnreadableCopy(const std::filesystem::path& folder, std::string_view baseName,
                                         std::string_view bytes, runtime::WallTime now) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::string stem = copyPrefix(baseName) + compactStamp(now);
  std::filesystem::path path = folder / stem;
  for (int n = 2; std::filesystem::exists(path, error); ++n) path = folder / (stem + "-" + std::to_string(n));
  try {
    foundation::writeFileAtomically(path, bytes);
  } catch (const std::filesystem::filesystem_error&) {
    return {};
  }
  auto copies = unreadableCopies(folder, baseName);
  for (std::size_t i = 0; i + kMaxUnreadableCopies < copies.size(); ++i) {
    std::filesystem::remove(copies[i], error);
  }
  return path;
}

}  // namespace tavrin::library
