#pragma once
// One protective pause of the global shortcuts: why the listener was left off, how many
// pauses the last hour saw, and when an automatic resume may be offered. Plain value; any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/DiagnosticLog.h"
#include "runtime/Clock.h"

namespace tavrin::shortcuts {

struct TapProtectiveDisableInfo {
  std::string reason;
  std::int64_t recentDisableCount = 0;
  bool requiresRestart = false;
  runtime::WallTime occurredAt;
  std::optional<double> autoResumeDelay;

  bool operator==(const TapProtectiveDisableInfo&) const = default;

  // The metadata attached to every log record that describes the pause.
  foundation::DiagnosticLog::Metadata diagnosticMetadata() const;
};

}  // namespace tavrin::shortcuts
