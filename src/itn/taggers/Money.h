#pragma once
// One whole spoken amount of money: dollars and cents ("$5.20") and scaled amounts of
// won, yen, yuan and dollars ("¥3 billion"). Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::itn {

std::optional<std::string> tagMoney(std::string_view text);

// False when no text starting with this lower-case word is an amount: one opens with a
// number phrase or with "point".
bool canStartMoney(std::string_view lowerWord);

// Dollar amounts as people say them ("fifteen hundred", "nine ninety nine").
std::optional<std::int64_t> parseDollarWords(std::string_view lowerText);

// Spoken digits one by one ("two five" gives "25"); the empty text gives "".
std::optional<std::string> readDigitWords(std::string_view lowerText);

}  // namespace tavrin::itn
