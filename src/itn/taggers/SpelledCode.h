#pragma once
// Spelled alphanumeric codes such as product names ("g t x ten eighty" gives "GTX 1080"),
// read by the telephone tagger before it tries a phone number. Pure function; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::itn {

// Answers only when a single spelled letter stands next to a digit, teen or tens word.
std::optional<std::string> tagSpelledCode(std::string_view typed);

}  // namespace tavrin::itn
