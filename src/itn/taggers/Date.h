#pragma once
// One whole spoken date, year, decade, era year or quarter ("the fourth of july",
// "nineteen nineties", "first quarter of twenty twenty three"). Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::itn {

std::optional<std::string> tagDate(std::string_view text);

// False when no text starting with this lower-case word is a date: one opens with a year
// or number phrase, a quarter's ordinal, "the", a month, or ends its first word with a
// decade ("nineties", "nineteennineties").
bool canStartDate(std::string_view lowerWord);

// A year as people say it ("nineteen oh five", "two thousand and five") from lower-case words.
std::optional<std::int64_t> parseYearWords(std::string_view lowerText);

bool lookupMonth(std::string_view lowerWord);

}  // namespace tavrin::itn
