#include "foundation/SystemPressureMonitor.h"

namespace tavrin::foundation {

std::string_view SystemPressureMonitor::rawValue(Level level) {
  switch (level) {
    case Level::normal:
      return "normal";
    case Level::warning:
      return "warning";
    case Level::critical:
      return "critical";
  }
  return "normal";
}

std::optional<SystemPressureMonitor::Level> SystemPressureMonitor::levelFromRawValue(std::string_view text) {
  for (const auto level : {Level::normal, Level::warning, Level::critical}) {
    if (rawValue(level) == text) return level;
  }
  return std::nullopt;
}

SystemPressureMonitor::Level SystemPressureMonitor::levelFor(MemoryPressureFlags flags) {
  if ((flags & static_cast<MemoryPressureFlags>(MemoryPressureFlag::critical)) != 0) return Level::critical;
  if ((flags & static_cast<MemoryPressureFlags>(MemoryPressureFlag::warning)) != 0) return Level::warning;
  return Level::normal;
}

SystemPressureMonitor::SystemPressureMonitor(runtime::Executor& queue, Handler handler,
                                             std::unique_ptr<MemoryPressureSource> source)
    : queue_(queue), handler_(std::move(handler)), source_(std::move(source)) {}

SystemPressureMonitor::~SystemPressureMonitor() {
  if (started_) source_->cancel();
}

void SystemPressureMonitor::start() {
  if (started_) return;
  started_ = true;
  source_->start([&queue = queue_, handler = handler_](MemoryPressureFlags flags) {
    queue.post([handler, level = levelFor(flags)] { handler(level); });
  });
}

}  // namespace tavrin::foundation
