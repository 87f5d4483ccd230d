#pragma once
// Arranges Formatting's states that no operation reaches, for tests: a mode or AI clean-up
// switch published without being stored, the run-time disabling, a failure streak, and the
// managed local server's keep-alive stamps. Test code only; main thread.

#include <optional>
#include <string>
#include <utility>

#include "app/formatting/Formatting.h"

namespace tavrin::app {

struct FormattingTestKit {
  static void setFormattingMode(Formatting& formatting, backend::FormattingMode mode) {
    formatting.formattingMode_ = mode;
  }
  static void setLLMPostProcessingEnabled(Formatting& formatting, bool enabled) {
    formatting.llmPostProcessingEnabled_ = enabled;
  }
  static void setLLMPostProcessingRuntimeDisabled(Formatting& formatting, bool disabled) {
    formatting.llmPostProcessingRuntimeDisabled_ = disabled;
  }
  static void setConsecutiveLLMFormattingFailures(Formatting& formatting, int count) {
    formatting.consecutiveLLMFormattingFailures_ = count;
  }
  static void setConsecutiveLLMCommandFailures(Formatting& formatting, int count) {
    formatting.consecutiveLLMCommandFailures_ = count;
  }
  static void setManagedLocalDaemonLastActivityAt(Formatting& formatting,
                                                  std::optional<runtime::WallTime> at) {
    formatting.managedLocalDaemonLastActivityAt_ = at;
  }
  static void setManagedLocalDaemonScheduledStopAt(Formatting& formatting,
                                                   std::optional<runtime::WallTime> at) {
    formatting.managedLocalDaemonScheduledStopAt_ = at;
  }
  static void setManagedLocalDaemonScheduledStopReason(Formatting& formatting,
                                                       std::optional<std::string> reason) {
    formatting.managedLocalDaemonScheduledStopReason_ = std::move(reason);
  }
};

}  // namespace tavrin::app
