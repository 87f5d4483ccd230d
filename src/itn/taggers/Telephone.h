#pragma once
// A whole text of spoken digits written as a number: phone numbers with an optional
// country code, dotted digit groups, social security numbers and spelled product codes
// ("r t x four zero nine zero" gives "RTX 4090"). Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::itn {

std::optional<std::string> tagTelephone(std::string_view text);

// Digits of a lower-case phrase read one group at a time ("double five", "twenty three").
std::optional<std::string> readDigitGroup(std::string_view lowerText);

std::optional<char> spokenDigit(std::string_view lowerWord);
bool isTeenWord(std::string_view lowerWord);
bool isTensWord(std::string_view lowerWord);
bool isProductAcronym(std::string_view lowerWord);

}  // namespace tavrin::itn
