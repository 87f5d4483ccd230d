#pragma once
// Whether a file's bytes are those its repository listing names: a large file by the
// SHA-256 of its "lfs" record, any other by its git object id, which is the id of its
// bytes (a git blob's, in the object format the id is written in), or, for a large file
// listed without its record, that of the pointer standing for it in the repository or, for
// a 64-digit id, the SHA-256 of its bytes, which some hubs list in its place.
// Blocking file reads; any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vocalframe::foundation::ListedContent {

// Whether the listing names a content the file's bytes can be checked against: a SHA-256, or a
// git object id (RepoListing keeps only ids of git's form).
bool names(const std::optional<std::string>& sha256, const std::optional<std::string>& objectId);

// True when the listing names a content the file's bytes are not: its SHA-256, else its
// git object id, each in lower-case hexadecimal as RepoListing gives them. False when
// it names neither. Throws std::filesystem::filesystem_error when the file cannot be read.
bool differs(const std::filesystem::path& file, const std::optional<std::string>& sha256,
             const std::optional<std::string>& objectId);

// The same for empty content, before any file holds it.
bool differsFromEmpty(const std::optional<std::string>& sha256, const std::optional<std::string>& objectId);

}  // namespace vocalframe::foundation::ListedContent
