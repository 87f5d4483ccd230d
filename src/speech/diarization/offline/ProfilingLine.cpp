#include "speech/diarization/offline/ProfilingLine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "speech/foundation/TextFormatting.h"

namespace vocalframe::diarization::offline {

void writeProfilingLine(const std::string& line, const foundation::AppLogger& logger) {
  const std::string text = "[Profiling] " + line + "\n";
  if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size() || std::fflush(stderr) != 0)
    logger.warning(std::string("Failed to write profiling log: ") + std::strerror(errno));
}

std::string milliseconds(double seconds, int decimals) {
  return foundation::fixedDecimals(seconds * 1000, decimals);
}

}  // namespace vocalframe::diarization::offline
