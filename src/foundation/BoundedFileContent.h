#pragma once
// Reading a whole stored file that a user, another program or a full disk may have made any size:
// the size is checked before anything is read, so a huge (or sparse) file costs nothing. The
// bound is the JSON reader's, as every such file holds JSON. Any thread.

#include <cstddef>
#include <filesystem>
#include <string>

#include "foundation/Json.h"

namespace tavrin::foundation {

// What reading a file found.
struct BoundedFileContent {
  enum class State { missing, read, unreadable } state = State::missing;
  std::string text;    // for read
  std::string detail;  // for unreadable: why
};

// The bytes of the file at `path` when it holds at most `limit` of them.
BoundedFileContent readBoundedFile(const std::filesystem::path& path,
                                   std::size_t limit = JsonReadLimits{}.maxBytes);

}  // namespace tavrin::foundation
