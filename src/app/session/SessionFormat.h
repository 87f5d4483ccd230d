#pragma once
// How the recording session writes numbers, flags and spans into its log metadata: fixed
// decimals, "true"/"false", whole milliseconds rounded to the nearest. Any thread.

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/state/AppStateEnums.h"

namespace tavrin::app::session_format {

inline std::string fixed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

inline std::string flag(bool value) { return value ? "true" : "false"; }

// The length in seconds, one decimal, of a recording of this many 16 kHz samples.
inline std::string durationText(std::size_t sampleCount16k) {
  return fixed("%.1f", static_cast<double>(sampleCount16k) / 16'000.0);
}

// A recording mode's case name: "none", "toggle" or "ptt".
inline const char* recordingModeName(RecordingMode mode) {
  switch (mode) {
    case RecordingMode::none:
      return "none";
    case RecordingMode::toggle:
      return "toggle";
    case RecordingMode::ptt:
      return "ptt";
  }
  return "none";
}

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
