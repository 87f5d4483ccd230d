#pragma once
// The one way the system replaces a file it owns (settings, history, snippets,
// backups, records): the new content goes to a temporary file in the same folder,
// is flushed to disk, and is renamed over the old file, so a crash or a full disk
// leaves either the old content or the new, never a mix. A path that is a symbolic
// link is written through to the link's target, so the link stays. Any thread;
// callers serialise writes to the same path themselves.

#include <chrono>
#include <filesystem>
#include <string_view>

namespace tavrin::foundation {

inline constexpr std::filesystem::perms kOwnerOnlyFile =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Writes `bytes` as the whole content of `path` with the given permissions. The
// folder must exist. Throws std::filesystem::filesystem_error (path and the
// system's reason) when any step fails; the old file is then untouched and no
// temporary file is left behind.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::filesystem::perms permissions = kOwnerOnlyFile);

// Temporary files of writes that never finished (the writer was killed) stay old; one
// that is younger may belong to a write in progress.
inline constexpr std::chrono::minutes kStaleTemporaryFileAge{1};

// Whether `path` names a temporary file of writeFileAtomically.
bool isAtomicWriteTemporary(const std::filesystem::path& path);

// Removes the temporary files of writeFileAtomically in `folder` that were last changed
// more than `kStaleTemporaryFileAge` ago, and tells how many it removed. Never throws; a
// missing folder has none.
std::size_t removeStaleTemporaryFiles(const std::filesystem::path& folder);

}  // namespace tavrin::foundation
