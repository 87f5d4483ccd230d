#include "speech/foundation/TextFormatting.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vocalframe::foundation {

namespace {

template <typename Number>
std::string shortestText(Number value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  std::string result(text, end);
  if (result.find_first_of(".eE") == std::string::npos) result += ".0";
  return result;
}

}  // namespace

std::string swiftDouble(double value) { return shortestText(value); }

std::string swiftFloat(float value) { return shortestText(value); }

std::string fixedDecimals(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace vocalframe::foundation
