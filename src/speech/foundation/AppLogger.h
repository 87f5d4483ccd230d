#pragma once
// The speech package's logger: a small value each component keeps, naming a
// subsystem and the component's category. Every message goes to the process's
// system log sink (when one is installed); warnings, errors and faults are also
// mirrored as one line on standard error by `LogConsole`. Any thread.

#include <memory>
#include <optional>
#include <string>

namespace vocalframe::foundation {

// The system log's entry types, by severity.
enum class LogType { debug, info, defaultType, error, fault };

// Where the package's log entries go besides standard error. The app installs
// one that forwards to its system log; without one, only the mirror writes.
class SystemLogSink {
 public:
  virtual ~SystemLogSink() = default;
  virtual bool isEnabled(const std::string& subsystem, const std::string& category, LogType type) const = 0;
  virtual void write(const std::string& subsystem, const std::string& category, LogType type,
                     const std::string& message) = 0;
};

class AppLogger {
 public:
  enum class Level : int { debug = 0, info = 1, notice = 2, warning = 3, error = 4, fault = 5 };
  static std::optional<Level> levelFromRawValue(int rawValue);
  static LogType logType(Level level);
  static const char* consoleLabel(Level level);

  explicit AppLogger(std::string category);
  AppLogger(std::string subsystem, std::string category);

  // Read by loggers when they are created; set it before creating components.
  static std::string defaultSubsystem();
  static void setDefaultSubsystem(std::string subsystem);
  // Installs the process's system log sink (nullptr removes it).
  static void setSystemLogSink(std::shared_ptr<SystemLogSink> sink);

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
