#include "shortcuts/TapLatencyBuckets.h"

#include <cstdio>
#include <string>

namespace tavrin::shortcuts {

void TapLatencyBuckets::record(double milliseconds) {
  if (maxMs <= milliseconds) maxMs = milliseconds;
  if (milliseconds < 1) {
    ++under1ms;
  } else if (milliseconds < 5) {
    ++oneTo5ms;
  } else if (milliseconds < 20) {
    ++fiveTo20ms;
  } else if (milliseconds < 50) {
    ++twentyTo50ms;
  } else if (milliseconds < 200) {
    ++fiftyTo200ms;
  } else {
    ++over200ms;
  }
}

std::int64_t TapLatencyBuckets::total() const {
  return under1ms + oneTo5ms + fiveTo20ms + twentyTo50ms + fiftyTo200ms + over200ms;
}

foundation::DiagnosticLog::Level TapLatencyBuckets::level() const {
  return fiftyTo200ms == 0 && over200ms == 0 ? foundation::DiagnosticLog::Level::info
                                             : foundation::DiagnosticLog::Level::warning;
}

foundation::DiagnosticLog::Metadata TapLatencyBuckets::metadata(std::string_view reason) const {
  char maxText[32];
  std::snprintf(maxText, sizeof maxText, "%.1f", maxMs);
  return {
      {"reason", std::string{reason}},
      {"total", std::to_string(total())},
      {"lt1ms", std::to_string(under1ms)},
      {"ms1to5", std::to_string(oneTo5ms)},
      {"ms5to20", std::to_string(fiveTo20ms)},
      {"ms20to50", std::to_string(twentyTo50ms)},
      {"ms50to200", std::to_string(fiftyTo200ms)},
      {"gt200ms", std::to_string(over200ms)},
      {"maxMs", maxText},
  };
}

}  // namespace tavrin::shortcuts
