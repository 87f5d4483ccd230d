#pragma once
// The readable summary of the running app for support: environment and app-state facts,
// the managed local formatter's diagnostics and the most recent log records. Any thread
// but the log's own queue (it reads the log's ring buffer there).

#include <string>

#include "foundation/AppStateDiagnostics.h"
#include "foundation/DiagnosticLog.h"
#include "runtime/Clock.h"

namespace tavrin::foundation {

std::string debugInfoText(const DiagnosticLog& log, const AppStateDiagnostics& app, int limit,
                          const runtime::Clock& clock = runtime::SystemClock::shared());

}  // namespace tavrin::foundation
