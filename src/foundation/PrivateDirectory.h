#pragma once
// A new folder only we can enter (mode 0700) with a unique name, for work that must not
// meet another user's files or links. Any thread.

#include <filesystem>
#include <string_view>

namespace tavrin::foundation {

// Creates "<parent>/<prefix>XXXXXX" with a random suffix. Throws
// std::filesystem::filesystem_error when it cannot.
std::filesystem::path makePrivateTemporaryDirectory(const std::filesystem::path& parent,
                                                    std::string_view prefix);

}  // namespace tavrin::foundation
