#pragma once
// Where clean-up writes its diagnostic entries. The application points this at the
// process's diagnostic log, which redacts content-bearing metadata; until then entries
// are dropped. Any thread; the function installed must not block.

#include <functional>
#include <string_view>

#include "foundation/DiagnosticLog.h"

namespace tavrin::cleanup {

using LogLevel = foundation::DiagnosticLog::Level;
using LogMetadata = foundation::DiagnosticLog::Metadata;
using LogFunction = std::function<void(std::string_view category, LogLevel level, std::string_view eventCode,
                                       std::string_view message, const LogMetadata& metadata)>;

// Replaces the destination of every later entry; an empty function drops them. The
// application installs a forward to DiagnosticLog::shared()->log.
void setCleanupLogFunction(LogFunction function);
void cleanupLog(std::string_view category, LogLevel level, std::string_view eventCode,
                std::string_view message, const LogMetadata& metadata);

}  // namespace tavrin::cleanup
