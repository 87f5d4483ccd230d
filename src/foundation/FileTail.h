#pragma once
// Reading the end of a file that grows without bound (server logs, our own logs): only the
// last bytes are read, so a file of any size costs the same. A symbolic link is never
// followed and only a regular file of this user's with no other name (one hard link) is read,
// so a link or a FIFO planted under a log's name neither leaks another file nor blocks the
// reader. Any thread.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::foundation {

struct FileTail {
  std::string bytes;
  // Whether earlier bytes were left out.
  bool cut = false;
  // Whether `bytes` begin a line: nothing was left out, or what was ends with a newline.
  bool startsLine = true;
};

// The last `maxBytes` of the regular file at `path`; nothing when it is missing, a link,
// not a regular file, has more than one hard link, belongs to another user, or is unreadable.
std::optional<FileTail> readFileTail(const std::filesystem::path& path, std::size_t maxBytes);

// `tail`'s bytes, less the first line when earlier bytes of it were left out.
std::string wholeLinesOf(const FileTail& tail);

}  // namespace tavrin::foundation
