#pragma once
// Counts of the key callback's durations in six buckets with a running maximum, flushed to the
// log every 30 s. A plain value; the hotkey manager keeps one under its latency lock.

#include <cstdint>

#include "foundation/DiagnosticLog.h"

namespace tavrin::shortcuts {

struct TapLatencyBuckets {
  std::int64_t under1ms = 0;
  std::int64_t oneTo5ms = 0;
  std::int64_t fiveTo20ms = 0;
  std::int64_t twentyTo50ms = 0;
  std::int64_t fiftyTo200ms = 0;
  std::int64_t over200ms = 0;
  double maxMs = 0;

  bool operator==(const TapLatencyBuckets&) const = default;

  // Counts one duration; an edge belongs to the upper bucket. No allocation.
  void record(double milliseconds);
  std::int64_t total() const;
  // The level and metadata of the histogram's log record.
  foundation::DiagnosticLog::Level level() const;
  foundation::DiagnosticLog::Metadata metadata(std::string_view reason) const;
};

}  // namespace tavrin::shortcuts
