#pragma once
// How the audio services write diagnostic events: the application binds this to the process's
// diagnostic log (diagnosticLogFunction); tests capture the events. Called from any thread,
// never from the audio input thread; the bound function must not block.

#include <functional>
#include <memory>
#include <string_view>

#include "foundation/DiagnosticLog.h"

namespace tavrin::audio {

using LogLevel = foundation::DiagnosticLog::Level;
using LogMetadata = foundation::DiagnosticLog::Metadata;
using LogFunction = std::function<void(std::string_view category, LogLevel level, std::string_view eventCode,
                                       std::string_view message, const LogMetadata& metadata)>;

// Writes to the process's diagnostic log.
inline LogFunction diagnosticLogFunction(std::shared_ptr<foundation::DiagnosticLog> log) {
  return [log = std::move(log)](std::string_view category, LogLevel level, std::string_view eventCode,
                                std::string_view message, const LogMetadata& metadata) {
    log->log(category, level, eventCode, message, metadata);
  };
}

}  // namespace tavrin::audio
