#pragma once
// One whole spoken quantity with a unit ("five kilometers per hour" gives "5 km/h").
// Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::itn {

std::optional<std::string> tagMeasure(std::string_view text);

// False when no text starting with this lower-case word is a quantity: one opens with its
// number (a number phrase, "point", or a sign word).
bool canStartMeasure(std::string_view lowerWord);

struct SplitMeasure {
  std::string value;  // optional "-", then the written number
  std::string unit;
};

// Splits a lower-case, trimmed phrase into its written number and unit symbol.
std::optional<SplitMeasure> splitValueAndUnit(std::string_view phrase);

// A whole or decimal number phrase, written.
std::optional<std::string> readMeasureNumber(std::string_view phrase);

}  // namespace tavrin::itn
