#pragma once
// The speech package's logger: a small value each component keeps, naming a
// subsystem and the component's category. Every message goes to the desktop
// session's system log; warnings, errors and faults are also mirrored as one
// line on standard error by `LogConsole`. Any thread.

#include <optional>
#include <string>

#include "foundation/UnifiedLog.h"

namespace vocalframe::foundation {

class AppLogger {
 public:
  enum class Level : int { debug = 0, info = 1, notice = 2, warning = 3, error = 4, fault = 5 };
  static std::optional<Level> levelFromRawValue(int rawValue);
  // The system log has no fault type: faults are written as errors, like warnings.
  static tavrin::foundation::UnifiedLogType logType(Level level);
  static const char* consoleLabel(Level level);

  explicit AppLogger(std::string category);
  AppLogger(std::string subsystem, std::string category);

  // Read by loggers when they are created; set it before creating components.
  static std::string defaultSubsystem();
  static void setDefaultSubsystem(std::string subsystem);
  // The system log the package writes to; tests put a capturing sink in its place.
  static void setSystemLogSink(tavrin::foundation::UnifiedLogSink& sink);

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }

  void log(Level level, const std::string& message) const;
  void debug(const std::string& message) const { log(Level::debug, message); }
  void info(const std::string& message) const { log(Level::info, message); }
  void notice(const std::string& message) const { log(Level::notice, message); }
  void warning(const std::string& message) const { log(Level::warning, message); }
  void error(const std::string& message) const { log(Level::error, message); }
  void fault(const std::string& message) const { log(Level::fault, message); }

 private:
  std::string subsystem_;
  std::string category_;
};

// The standard-error mirror: "[HH:mm:ss.SSS] [LABEL] [Vocalframe.<category>] <message>".
namespace LogConsole {
std::string line(AppLogger::Level level, const std::string& category, const std::string& message);
void write(AppLogger::Level level, const std::string& category, const std::string& message);
}  // namespace LogConsole

}  // namespace vocalframe::foundation
