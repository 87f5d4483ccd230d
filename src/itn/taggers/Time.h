#pragma once
// One whole spoken clock time ("seven thirty p m", "quarter to one") in written form.
// Pure function; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::itn {

std::optional<std::string> tagTime(std::string_view text);

// False when no text starting with this lower-case word is a clock time: one opens with
// its hour (a number phrase) or with "quarter" or "half"; a zone may be written onto a
// one-word time ("fivegmt").
bool canStartTime(std::string_view lowerWord);

// "HH:MM", then " meridiem" and " zone" when they are not empty.
std::string formatClockTime(std::int64_t hour, std::int64_t minute, std::string_view meridiem,
                            std::string_view zone);

}  // namespace tavrin::itn
