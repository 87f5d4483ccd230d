#pragma once
// An object's handle on the log: one record per call, at the call's level, under the category
// the caller names. It holds a LogWriter; an empty one (a default EventLog) writes nothing.
// Copies share the writer; any thread, as the writer allows.

#include <string_view>
#include <utility>

#include "foundation/DiagnosticLog.h"
#include "foundation/LogWriter.h"

namespace tavrin::foundation {

class EventLog {
 public:
  EventLog() = default;
  explicit EventLog(LogWriter writer) : writer_(std::move(writer)) {}

  void info(std::string_view eventCode, std::string_view message, std::string_view category,
            const DiagnosticLog::Metadata& metadata = {}) const {
    write(DiagnosticLog::Level::info, eventCode, message, category, metadata);
  }
  void warning(std::string_view eventCode, std::string_view message, std::string_view category,
               const DiagnosticLog::Metadata& metadata = {}) const {
    write(DiagnosticLog::Level::warning, eventCode, message, category, metadata);
  }
  void error(std::string_view eventCode, std::string_view message, std::string_view category,
             const DiagnosticLog::Metadata& metadata = {}) const {
    write(DiagnosticLog::Level::error, eventCode, message, category, metadata);
  }

  // The writer itself, for a service the object hands it on to.
  const LogWriter& writer() const { return writer_; }

 private:
  void write(DiagnosticLog::Level level, std::string_view eventCode, std::string_view message,
             std::string_view category, const DiagnosticLog::Metadata& metadata) const {
    if (writer_) writer_(category, level, eventCode, message, metadata);
  }

  LogWriter writer_;
};

}  // namespace tavrin::foundation
