#pragma once
// Appends bytes to a file opened with O_APPEND, so that writers in two processes (a
// duplicate launch builds its own log before it quits) never overwrite each other's lines.
// Any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::foundation::posix {

enum class AppendDurability {
  // Left to the system's write-back.
  buffered,
  // On disk before the call returns, so a power loss keeps it.
  flushed,
};

// Creates the file when it is missing. Returns the error's description on failure.
std::optional<std::string> appendToFile(const std::filesystem::path& path, std::string_view bytes,
                                        AppendDurability durability = AppendDurability::buffered);

}  // namespace tavrin::foundation::posix
