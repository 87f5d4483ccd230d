#pragma once
// Which revision of a file the bytes of its partial download ("<name>.part") belong to,
// kept beside it as "<name>.part.validator": the host's strong entity tag, or its
// modification date where it sent a strong one in place of a tag (HubAnswers::strongValidator),
// one line, so that a later run (after a stop, a quit or a failure) asks to continue only that
// revision. A part with nothing kept beside it, as an older run left it, belongs to no known revision.
// Blocking file access; any thread, one writer per part.

#include <filesystem>
#include <optional>
#include <string>

namespace vocalframe::foundation::PartValidator {

// "<part>.validator".
std::filesystem::path beside(const std::filesystem::path& part);

// The strong validator kept for `part`; nothing when none is, or what is there is no
// strong validator (a link, a weak tag, neither a tag nor a date, more than a tag's length).
std::optional<std::string> kept(const std::filesystem::path& part);

// Keeps `validator` for `part`; given nothing (or no strong validator), removes what was
// kept. A link in the way is removed, never written through. Throws std::filesystem::filesystem_error.
void keep(const std::filesystem::path& part, const std::optional<std::string>& validator);

}  // namespace vocalframe::foundation::PartValidator
