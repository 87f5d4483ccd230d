#include "speech/foundation/AppLogger.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace vocalframe::foundation {
namespace {

using tavrin::foundation::UnifiedLogType;

struct Shared {
  std::mutex lock;
  std::string defaultSubsystem = "com.quietwater";                                     // guarded by lock
  tavrin::foundation::UnifiedLogSink* sink = &tavrin::foundation::systemUnifiedLog();  // guarded by lock
};

Shared& shared() {
  static Shared state;
  return state;
}

tavrin::foundation::UnifiedLogSink& currentSink() {
  std::lock_guard guard(shared().lock);
  return *shared().sink;
}

}  // namespace

std::optional<AppLogger::Level> AppLogger::levelFromRawValue(int rawValue) {
  if (rawValue < 0 || rawValue > 5) return std::nullopt;
  return static_cast<Level>(rawValue);
}

UnifiedLogType AppLogger::logType(Level level) {
  switch (level) {
    case Level::debug:
      return UnifiedLogType::debug;
    case Level::info:
      return UnifiedLogType::info;
    case Level::notice:
      return UnifiedLogType::notice;
    case Level::warning:
    case Level::error:
    case Level::fault:
      return UnifiedLogType::error;
  }
  return UnifiedLogType::notice;
}

const char* AppLogger::consoleLabel(Level level) {
  switch (level) {
    case Level::debug:
      return "DEBUG";
    case Level::info:
      return "INFO";
    case Level::notice:
      return "NOTICE";
    case Level::warning:
      return "WARN";
    case Level::error:
      return "ERROR";
    case Level::fault:
      return "FAULT";
  }
  return "";
}

AppLogger::AppLogger(std::string category) : AppLogger(defaultSubsystem(), std::move(category)) {}

AppLogger::AppLogger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

std::string AppLogger::defaultSubsystem() {
  std::lock_guard guard(shared().lock);
  return shared().defaultSubsystem;
}

void AppLogger::setDefaultSubsystem(std::string subsystem) {
  std::lock_guard guard(shared().lock);
  shared().defaultSubsystem = std::move(subsystem);
}

void AppLogger::setSystemLogSink(tavrin::foundation::UnifiedLogSink& sink) {
  std::lock_guard guard(shared().lock);
  shared().sink = &sink;
}

void AppLogger::log(Level level, const std::string& message) const {
  currentSink().write({subsystem_, category_, logType(level), message, {}});
  if (level >= Level::warning) LogConsole::write(level, category_, message);
}

std::string LogConsole::line(AppLogger::Level level, const std::string& category,
                             const std::string& message) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return std::string("[") + time + "] [" + AppLogger::consoleLabel(level) + "] [Vocalframe." + category +
         "] " + message + "\n";
}

void LogConsole::write(AppLogger::Level level, const std::string& category, const std::string& message) {
  const std::string text = line(level, category, message);
  // stderr is unbuffered, so one fwrite is one write of the whole line.
  if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size()) {
    std::printf("Failed to write to stderr: %s\n", std::strerror(errno));
  }
}

}  // namespace vocalframe::foundation
