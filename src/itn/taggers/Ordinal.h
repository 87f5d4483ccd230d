#pragma once
// Spoken ordinals (first, twenty first, two hundredth) written as digits with an English
// suffix. Pure function over tables built once; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::itn {

std::optional<std::string> tagOrdinal(std::string_view text);

// False when no text starting with this lower-case word is an ordinal: one is a lone
// ordinal word or a number phrase before one.
bool canStartOrdinal(std::string_view lowerWord);

}  // namespace tavrin::itn
