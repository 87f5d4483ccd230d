#pragma once
// The desktop session's system log (the systemd journal on Linux) as our code sees it:
// records with a subsystem, a category, a type and a message. Writing never blocks and
// never fails the caller; a sink may drop records. Any thread.

#include <string>

namespace tavrin::foundation {

// The subsystem every logger of ours writes under.
inline constexpr const char* kLogSubsystem = "com.quorral.tavrin";

enum class UnifiedLogType { debug, info, notice, error };

struct UnifiedLogRecord {
  std::string subsystem;
  std::string category;
  UnifiedLogType type = UnifiedLogType::info;
  std::string message;
  // The diagnostic event code when the record comes from the diagnostic log, else empty.
  std::string eventCode;

  bool operator==(const UnifiedLogRecord&) const = default;
};

class UnifiedLogSink {
 public:
  virtual ~UnifiedLogSink() = default;
  // Must return quickly from any thread; may drop the record.
  virtual void write(UnifiedLogRecord record) noexcept = 0;
};

// The process's system-log sink: the journal, written from a bounded queue of its own.
UnifiedLogSink& systemUnifiedLog();

// One category of our subsystem, bound to a sink.
class UnifiedLogger {
 public:
  UnifiedLogger(std::string category, UnifiedLogSink& sink) : category_(std::move(category)), sink_(&sink) {}

  void debug(std::string message) const noexcept { write(UnifiedLogType::debug, std::move(message)); }
  void info(std::string message) const noexcept { write(UnifiedLogType::info, std::move(message)); }
  void notice(std::string message) const noexcept { write(UnifiedLogType::notice, std::move(message)); }
  void error(std::string message) const noexcept { write(UnifiedLogType::error, std::move(message)); }

 private:
  void write(UnifiedLogType type, std::string message) const noexcept {
    try {
      sink_->write(UnifiedLogRecord{kLogSubsystem, category_, type, std::move(message), {}});
    } catch (...) {
      // Logging never fails its caller.
    }
  }

  std::string category_;
  UnifiedLogSink* sink_;
};

}  // namespace tavrin::foundation
