#pragma once
// The one way the system replaces a file it owns (settings, history, snippets,
// backups, records): the new content goes to a temporary file in the same folder,
// is flushed to disk, and is renamed over the old file, so a crash or a full disk
// leaves either the old content or the new, never a mix. Any thread; callers
// serialise writes to the same path themselves.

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

}  // namespace tavrin::foundation
