#include "foundation/AXCallInstrumentation.h"

#include <cmath>
#include <cstdio>
#include <future>

namespace tavrin::foundation {
namespace {

using Outcome = AXCallInstrumentation::CallOutcome;

std::string formatMilliseconds(double elapsedMs) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.1f", elapsedMs);
  return text;
}

}  // namespace

Outcome AXCallInstrumentation::runOnMain(const AccessibilityElementPtr& element, const Call& call) const {
  auto run = [&] {
    element->setMessagingTimeout(kMessagingTimeout);
    return call(*element);
  };
  if (env_.main.isCurrent()) return run();
  std::promise<Outcome> done;
  env_.main.post([&] { done.set_value(run()); });
  return done.get_future().get();
}

Outcome AXCallInstrumentation::timedCall(const AccessibilityElementPtr& element, std::string_view attribute,
                                         std::string_view operation, DiagnosticLog::Metadata metadata,
                                         Call call) const {
  const auto start = env_.clock.monotonicNow();
  const auto owner = element->processIdentifier();
  const bool otherProcess = !owner || *owner != env_.processIdentifier;
  bool timedOut = false;
  Outcome outcome;
  if (!otherProcess) {
    outcome = runOnMain(element, call);
  } else if (!env_.main.isCurrent()) {
    element->setMessagingTimeout(kMessagingTimeout);
    outcome = call(*element);
  } else {
    // The worker keeps the element alive; its late outcome is dropped.
    auto finished = env_.workers.callWithin(kMainThreadWait, [element, call] {
      element->setMessagingTimeout(kMessagingTimeout);
      return call(*element);
    });
    if (finished) {
      outcome = std::move(*finished);
    } else {
      metadata["mainThreadAbandoned"] = "true";
      timedOut = true;
      outcome = Outcome{};
    }
  }
  const double elapsedMs =
      std::chrono::duration<double, std::milli>(env_.clock.monotonicNow() - start).count();
  reportSlowCall(operation, attribute, outcome.error, std::move(metadata), timedOut, elapsedMs);
  return outcome;
}

std::optional<AXValue> AXCallInstrumentation::copyAttributeValue(const AccessibilityElementPtr& element,
                                                                 std::string_view attribute,
                                                                 std::string_view operation,
                                                                 const DiagnosticLog::Metadata& metadata) {
  auto outcome =
      timedCall(element, attribute, operation, metadata, [name = std::string(attribute)](auto& target) {
        Outcome result;
        result.error = target.copyAttributeValue(name, result.value);
        return result;
      });
  if (outcome.error != kAXErrorSuccess) return std::nullopt;
  return std::move(outcome.value);
}

AXError AXCallInstrumentation::setAttributeValue(const AccessibilityElementPtr& element,
                                                 std::string_view attribute, AXValue value,
                                                 std::string_view operation,
                                                 const DiagnosticLog::Metadata& metadata) {
  return timedCall(element, attribute, operation, metadata,
                   [name = std::string(attribute), value = std::move(value)](auto& target) {
                     return Outcome{target.setAttributeValue(name, value), {}};
                   })
      .error;
}

void AXCallInstrumentation::reportSlowCall(std::string_view operation, std::string_view attribute,
                                           AXError error, DiagnosticLog::Metadata metadata, bool timedOut,
                                           double elapsedMs) const {
  if (std::isnan(elapsedMs) || elapsedMs < kSlowCallThresholdMs) return;
  metadata["operation"] = std::string(operation);
  metadata["attribute"] = std::string(attribute);
  metadata["elapsedMs"] = formatMilliseconds(elapsedMs);
  metadata["axError"] = std::to_string(error);
  if (timedOut || elapsedMs >= kTimeoutThresholdMs) {
    env_.log.log("accessibility", DiagnosticLog::Level::error, "ax.call.timeout",
                 "Accessibility call exceeded timeout target", metadata);
  } else {
    env_.log.log("accessibility", DiagnosticLog::Level::warning, "ax.call.slow",
                 "Accessibility call exceeded slow-call threshold", metadata);
  }
}

}  // namespace tavrin::foundation
