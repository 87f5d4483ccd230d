#pragma once
// The file facts the local formatter needs beyond what std::filesystem tells: when a file
// was created, how much space its volume has free, a size-and-date stamp, a copy that
// keeps the modification date, and a new private file that must not exist yet (for access
// keys). The system's version lives in src/platform/localmodel/; tests may swap in their
// own to make a fact fail. Any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "runtime/Clock.h"

namespace tavrin::formatting {

struct FileStamp {
  bool regularFile = false;
  std::optional<std::int64_t> size;
  std::optional<runtime::WallTime> modifiedAt;

  bool operator==(const FileStamp&) const = default;
};

class LocalModelFileSystem {
 public:
  virtual ~LocalModelFileSystem() = default;

  // When the file was created, when the file system records it.
  virtual std::optional<runtime::WallTime> creationDate(const std::filesystem::path& path) const = 0;
  // The bytes an unprivileged user may still write on the volume holding `path`.
  virtual std::optional<std::int64_t> availableBytes(const std::filesystem::path& path) const = 0;
  // Nothing when the file cannot be examined; symbolic links are not followed.
  virtual std::optional<FileStamp> stamp(const std::filesystem::path& path) const = 0;
  // Copies `from` to `to` (replacing it) with `from`'s modification date; false on failure.
  virtual bool copyKeepingModificationDate(const std::filesystem::path& from,
                                           const std::filesystem::path& to) const = 0;
  // Creates `path` with `bytes` readable and writable by the owner only, failing when
  // anything exists there already.
  virtual bool createPrivateFile(const std::filesystem::path& path, std::string_view bytes) const = 0;

  // The system's file facts.
  static LocalModelFileSystem& system();
};

}  // namespace tavrin::formatting
