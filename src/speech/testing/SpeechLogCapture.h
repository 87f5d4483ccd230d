#pragma once
// Captures what the speech package logs while a test runs: the system-log
// records in memory, the standard-error mirror swallowed. Create one per test;
// it puts the real log back when it goes. Test code only.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "foundation/CapturingLogSink.h"
#include "speech/foundation/AppLogger.h"

namespace vocalframe::testing {

class SpeechLogCapture {
 public:
  SpeechLogCapture() {
    foundation::AppLogger::setSystemLogSink(sink);
    ::testing::internal::CaptureStderr();
  }
  ~SpeechLogCapture() {
    ::testing::internal::GetCapturedStderr();
    foundation::AppLogger::setSystemLogSink(tavrin::foundation::systemUnifiedLog());
  }
  SpeechLogCapture(const SpeechLogCapture&) = delete;
  SpeechLogCapture& operator=(const SpeechLogCapture&) = delete;

  bool logged(const std::string& message) const {
    const auto messages = sink.messages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  }

  tavrin::foundation::CapturingLogSink sink;
};

}  // namespace vocalframe::testing
