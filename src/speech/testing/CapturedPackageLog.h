#pragma once
// Captures what the speech package logs for as long as it lives: while one
// exists, every `AppLogger` writes to its sink instead of the system log.
// Test code only; one at a time.

#include <string>
#include <vector>

#include "foundation/CapturingLogSink.h"
#include "speech/foundation/AppLogger.h"

namespace vocalframe::testing {

class CapturedPackageLog {
 public:
  CapturedPackageLog() { foundation::AppLogger::setSystemLogSink(sink_); }
  ~CapturedPackageLog() { foundation::AppLogger::setSystemLogSink(tavrin::foundation::systemUnifiedLog()); }
  CapturedPackageLog(const CapturedPackageLog&) = delete;
  CapturedPackageLog& operator=(const CapturedPackageLog&) = delete;

  std::vector<tavrin::foundation::UnifiedLogRecord> records() const { return sink_.records(); }
  std::vector<std::string> messages() const { return sink_.messages(); }
  void clear() { sink_.clear(); }

  // The messages written at one system-log type (debug, info, ..., error).
  std::vector<std::string> messagesOf(tavrin::foundation::UnifiedLogType type) const {
    std::vector<std::string> texts;
    for (const auto& record : sink_.records())
      if (record.type == type) texts.push_back(record.message);
    return texts;
  }

 private:
  tavrin::foundation::CapturingLogSink sink_;
};

}  // namespace vocalframe::testing
