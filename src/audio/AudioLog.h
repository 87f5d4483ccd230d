#pragma once
// How the audio services write diagnostic events: the application binds this to the process's
// diagnostic log; tests capture the events. Called from any thread, never from the audio input
// thread; the bound function must not block.

#include <functional>
#include <string_view>

#include "foundation/DiagnosticLog.h"

namespace tavrin::audio {

using LogLevel = foundation::DiagnosticLog::Level;
using LogMetadata = foundation::DiagnosticLog::Metadata;
using LogFunction = std::function<void(std::string_view category, LogLevel level, std::string_view eventCode,
                                       std::string_view message, const LogMetadata& metadata)>;

}  // namespace tavrin::audio
