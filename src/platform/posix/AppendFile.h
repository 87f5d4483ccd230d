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

// Appends one record, a line ending in a line feed, to a file of such lines, which then holds
// whole lines only: a write cut short (a full disk) is cut back off, and a file that does not
// end in a line feed (a process that died mid-write) is cut back to its last whole line first.
// Writers that use this in other processes wait for each other. Creates the file when it is
// missing. Returns the error's description on failure.
std::optional<std::string> appendLine(const std::filesystem::path& path, std::string_view line);

// Moves such a file of lines to `to` (replacing what is there), first cut back to its last
// whole line, so that a line torn by a process that died mid-write, or a disk that filled,
// never moves into a file that is no longer written. Waits for the writers that use
// appendLine. The file moves even when the cut failed. Returns the error's description on
// failure.
std::optional<std::string> moveWholeLines(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tavrin::foundation::posix
