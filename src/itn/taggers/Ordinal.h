#pragma once
// Spoken ordinals (first, twenty first, two hundredth) written as digits with an English
// suffix. Pure function over tables built once; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::itn {

std::optional<std::string> tagOrdinal(std::string_view text);

}  // namespace tavrin::itn
