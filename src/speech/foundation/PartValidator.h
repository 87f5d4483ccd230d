#pragma once
// Which revision of a file the bytes of its partial download ("<name>.part") belong to,
// kept beside it as "<name>.part.validator": the hub's strong entity tag, one line, so that
// a later run (after a stop, a quit or a failure) asks to continue only that revision. A
// part with nothing kept beside it, as an older run left it, belongs to no known revision.
// Blocking file access; any thread, one writer per part.

#include <filesystem>
#include <optional>
#include <string>

namespace vocalframe::foundation::PartValidator {

// "<part>.validator".
std::filesystem::path beside(const std::filesystem::path& part);

// The strong validator kept for `part`; nothing when none is, or what is there is no
// strong validator (a link, a weak tag, more than a tag's length).
std::optional<std::string> kept(const std::filesystem::path& part);

// Keeps `validator` for `part`; given nothing (or no strong validator), removes what was
// kept. A link in the way is removed, never written through. Throws std::filesystem::filesystem_error.
void keep(const std::filesystem::path& part, const std::optional<std::string>& validator);

}  // namespace vocalframe::foundation::PartValidator
