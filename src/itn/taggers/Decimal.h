#pragma once
// Spoken decimals (three point one four) and large round amounts kept readable
// (five million stays "5 million"). Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::itn {

std::optional<std::string> tagDecimal(std::string_view text);

// False when no text starting with this lower-case word is a decimal: one opens with a
// number phrase, a sign word or "point", or is a single word that ends in a scale word
// ("fivethousand" reads as 5 thousand).
bool canStartDecimal(std::string_view lowerWord);

// Reads a lower-case phrase with the word "point" as [-][integer].digits.
std::optional<std::string> parseDecimalWords(std::string_view lowerText);

// True when text holds " point " between other words.
bool containsPointWord(std::string_view text);

}  // namespace tavrin::itn
