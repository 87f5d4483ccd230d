#pragma once
// Git's object id of a file's content, a blob's id: the digest of "blob <size>\0" followed by
// the bytes, written in lower-case hexadecimal: SHA-1 (40 digits) in git's usual object format,
// SHA-256 (64 digits) in a repository of the SHA-256 object format; and the pointer file a
// repository holds in place of a large file kept outside it (Git LFS), whose blob id the
// repository's tree names for that file. Any thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::foundation {

enum class GitObjectFormat { sha1, sha256 };

// The object format an id has the form of: 40 hexadecimal digits (SHA-1) or 64 (SHA-256), in
// either case. Nothing for any other text.
std::optional<GitObjectFormat> gitObjectFormatOf(std::string_view id);

std::string gitBlobId(std::string_view bytes, GitObjectFormat format = GitObjectFormat::sha1);

// Streams the file through the digest. Throws std::filesystem::filesystem_error (with the
// path and the system's reason) when the file cannot be read.
std::string gitBlobIdOfFile(const std::filesystem::path& path,
                            GitObjectFormat format = GitObjectFormat::sha1);

// The pointer text for content of `size` bytes whose SHA-256 is `sha256Hex`.
std::string gitLfsPointer(std::string_view sha256Hex, std::uint64_t size);

// Pointers are shorter than this; a longer text is never one.
inline constexpr std::size_t kGitLfsPointerMaxBytes = 1024;

// Whether `bytes` are a pointer text: the version line first, then among its lines
// "oid sha256:<64 hexadecimal digits>" and "size <digits>", in fewer than kGitLfsPointerMaxBytes.
bool isGitLfsPointer(std::string_view bytes);
// The same for the regular file at `path`, reading only a file short enough to be one; false for
// a file that is missing or cannot be read.
bool isGitLfsPointerFile(const std::filesystem::path& path);

}  // namespace tavrin::foundation
