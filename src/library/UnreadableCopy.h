#pragma once
// Keeps the bytes of a stored value that no longer decodes in a file beside the live
// data before the first write replaces it, so a damaged store can still be recovered
// by hand. Every copy stays until the user removes it: a copy is made only when a load
// finds damage, which the rewrite then leaves behind, so they do not pile up. Any thread;
// callers serialise copies of the same base name.

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "runtime/Clock.h"

namespace tavrin::library {

// Writes `bytes` to `folder`/`baseName`.unreadable-<UTC stamp> (owner-only, atomically),
// creating the folder. Returns the path written, or an empty path when the copy could not
// be written.
std::filesystem::path keepUnreadableCopy(const std::filesystem::path& folder, std::string_view baseName,
                                         std::string_view bytes, runtime::WallTime now);

// Renames `file`, which exists but cannot be read, to the next copy name of `baseName`
// in the file's folder. Returns the new path, or an empty path with `error` set when the
// rename failed (the file is then untouched).
std::filesystem::path moveUnreadableFileAside(const std::filesystem::path& file, std::string_view baseName,
                                              runtime::WallTime now, std::error_code& error);

// The kept copies of `baseName` in `folder`, oldest first by modification time (the
// stamp in a name says little when the clock was set back or the folder was copied).
std::vector<std::filesystem::path> unreadableCopies(const std::filesystem::path& folder,
                                                    std::string_view baseName);

}  // namespace tavrin::library
