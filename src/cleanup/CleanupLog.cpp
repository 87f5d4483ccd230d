#include "cleanup/CleanupLog.h"

#include <memory>
#include <mutex>

namespace tavrin::cleanup {

namespace {

std::mutex logLock;
std::shared_ptr<const LogFunction> installed;  // guarded by logLock

}  // namespace

void setCleanupLogFunction(LogFunction function) {
  auto next = function ? std::make_shared<const LogFunction>(std::move(function)) : nullptr;
  std::lock_guard lock(logLock);
  installed = std::move(next);
}

void cleanupLog(std::string_view category, LogLevel level, std::string_view eventCode,
                std::string_view message, const LogMetadata& metadata) {
  std::shared_ptr<const LogFunction> function;
  {
    std::lock_guard lock(logLock);
    function = installed;
  }
  if (function) (*function)(category, level, eventCode, message, metadata);
}

}  // namespace tavrin::cleanup
