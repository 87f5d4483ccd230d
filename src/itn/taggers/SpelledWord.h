#pragma once
// Two short shapes the number taggers miss: spelled letters before a number word (b twelve
// gives b12) and a spoken number with one punctuation mark glued to its end. Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::itn {

std::optional<std::string> tagSpelledWord(std::string_view text);

}  // namespace tavrin::itn
