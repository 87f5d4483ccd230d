#pragma once
// Reads a file through in chunks, for digests of files of any size without loading them
// whole. Blocking; any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace tavrin::foundation {

// Hands the file's bytes to `take` in order, a chunk at a time. Throws
// std::filesystem::filesystem_error (with the path and the system's reason) when the file
// cannot be opened or read.
void forEachChunkOfFile(const std::filesystem::path& path,
                        const std::function<void(std::span<const std::uint8_t>)>& take);

}  // namespace tavrin::foundation
