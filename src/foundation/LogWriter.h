#pragma once
// The seam through which services write diagnostic records: the application binds it to
// the process's diagnostic log (diagnosticLogWriter); tests capture the records. Called from
// any thread; the bound function must not block.

#include <functional>
#include <memory>
#include <string_view>

#include "foundation/DiagnosticLog.h"

namespace tavrin::foundation {

using LogWriter =
    std::function<void(std::string_view category, DiagnosticLog::Level level, std::string_view eventCode,
                       std::string_view message, const DiagnosticLog::Metadata& metadata)>;

// Writes to `log`.
inline LogWriter diagnosticLogWriter(std::shared_ptr<DiagnosticLog> log) {
  return [log = std::move(log)](std::string_view category, DiagnosticLog::Level level,
                                std::string_view eventCode, std::string_view message,
                                const DiagnosticLog::Metadata& metadata) {
    log->log(category, level, eventCode, message, metadata);
  };
}

}  // namespace tavrin::foundation
