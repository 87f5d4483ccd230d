#pragma once
// Stage timing lines also go to standard error, marked "[Profiling] ", so a
// run can be profiled without the system log. Any thread.

#include <string>

#include "speech/foundation/AppLogger.h"

namespace vocalframe::diarization::offline {

// Writes "[Profiling] " + line + "\n" to standard error; a failed write is only
// logged as a warning through `logger`.
void writeProfilingLine(const std::string& line, const foundation::AppLogger& logger);

// Milliseconds of a duration in seconds, with `decimals` digits.
std::string milliseconds(double seconds, int decimals);

}  // namespace vocalframe::diarization::offline
