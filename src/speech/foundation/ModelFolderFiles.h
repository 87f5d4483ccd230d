#pragma once
// The operating-system side of writing into a model folder whose contents a
// listing from the network decides: files are created without following a
// symbolic link at their name. Implemented for Linux in
// src/platform/posix/ModelFolderFiles.cpp. Any thread.

#include <filesystem>

namespace vocalframe::foundation {

// Creates `file` empty, or empties the regular file there. Refuses a symbolic
// link at that name rather than writing where it points. Throws
// std::filesystem::filesystem_error.
void createEmptyFileNoFollow(const std::filesystem::path& file);

}  // namespace vocalframe::foundation
