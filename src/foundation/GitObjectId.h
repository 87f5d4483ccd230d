#pragma once
// Git's object id of a file's content, a blob's id: the SHA-1 of "blob <size>\0" followed by
// the bytes, written as 40 lower-case hexadecimal digits; and the pointer file a repository
// holds in place of a large file kept outside it (Git LFS), whose blob id the repository's
// tree names for that file. Any thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrin::foundation {

std::string gitBlobId(std::string_view bytes);

// Streams the file through the digest. Throws std::filesystem::filesystem_error (with the
// path and the system's reason) when the file cannot be read.
std::string gitBlobIdOfFile(const std::filesystem::path& path);

// The pointer text for content of `size` bytes whose SHA-256 is `sha256Hex`.
std::string gitLfsPointer(std::string_view sha256Hex, std::uint64_t size);

}  // namespace tavrin::foundation
