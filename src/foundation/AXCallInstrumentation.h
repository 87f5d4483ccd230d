#pragma once
// Timed accessibility calls: a call to another process made on the main thread runs on a
// worker while the main thread waits at most 500 ms and then abandons it (its late outcome
// is dropped); calls off the main thread run directly; calls to elements of this process
// run on the main thread. Every call of 100 ms or more is logged ("ax.call.slow", or
// "ax.call.timeout" from 500 ms or when abandoned). Any thread.

#include <chrono>
#include <cstdint>

#include "foundation/AccessibilityElement.h"
#include "foundation/DiagnosticLog.h"
#include "runtime/BoundedCallPool.h"
#include "runtime/Executor.h"

namespace tavrin::foundation {

class AXCallInstrumentation {
 public:
  static constexpr std::chrono::milliseconds kMessagingTimeout{500};
  static constexpr std::chrono::milliseconds kMainThreadWait{500};
  static constexpr double kSlowCallThresholdMs = 100.0;
  static constexpr double kTimeoutThresholdMs = 500.0;
  static constexpr AXError kAbandonedCallError = kAXErrorCannotComplete;

  struct Environment {
    // The main thread's executor.
    runtime::Executor& main;
    // Where calls from the main thread run while it waits (the instrumentation queue).
    runtime::BoundedCallPool& workers;
    // Measures each call.
    const runtime::Clock& clock;
    DiagnosticLog& log;
    // This process's identifier.
    std::int32_t processIdentifier;
  };

  explicit AXCallInstrumentation(Environment environment) : env_(environment) {}

  // The attribute's value, or none when the call failed or was abandoned.
  std::optional<AXValue> copyAttributeValue(const AccessibilityElementPtr& element,
                                            std::string_view attribute, std::string_view operation,
                                            const DiagnosticLog::Metadata& metadata = {});

  // As above, and none as well when the value is not a T.
  template <class T>
  std::optional<T> copyAttributeValue(const AccessibilityElementPtr& element, std::string_view attribute,
                                      std::string_view operation,
                                      const DiagnosticLog::Metadata& metadata = {}) {
    auto value = copyAttributeValue(element, attribute, operation, metadata);
    if (!value || !std::holds_alternative<T>(*value)) return std::nullopt;
    return std::get<T>(std::move(*value));
  }

  // The call's status; the abandoned-call error when the main thread stopped waiting.
  AXError setAttributeValue(const AccessibilityElementPtr& element, std::string_view attribute, AXValue value,
                            std::string_view operation, const DiagnosticLog::Metadata& metadata = {});

  void reportSlowCall(std::string_view operation, std::string_view attribute, AXError error,
                      DiagnosticLog::Metadata metadata, bool timedOut, double elapsedMs) const;

  struct CallOutcome {
    AXError error = kAbandonedCallError;
    AXValue value;
  };

 private:
  using Call = std::function<CallOutcome(AccessibilityElement&)>;
  CallOutcome timedCall(const AccessibilityElementPtr& element, std::string_view attribute,
                        std::string_view operation, DiagnosticLog::Metadata metadata, Call call) const;
  CallOutcome runOnMain(const AccessibilityElementPtr& element, const Call& call) const;

  Environment env_;
};

}  // namespace tavrin::foundation
