#pragma once
// How the recording session writes numbers, flags and spans into its log metadata: fixed
// decimals, "true"/"false", whole milliseconds rounded to the nearest. Any thread.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tavrin::app::session_format {

inline std::string fixed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

inline std::string flag(bool value) { return value ? "true" : "false"; }

// Rounded to the nearest millisecond; negative spans stay negative.
template <class Rep, class Period>
std::int64_t roundedMilliseconds(std::chrono::duration<Rep, Period> span) {
  return std::llround(std::chrono::duration<double, std::milli>(span).count());
}

template <class Rep, class Period>
double seconds(std::chrono::duration<Rep, Period> span) {
  return std::chrono::duration<double>(span).count();
}

}  // namespace tavrin::app::session_format
