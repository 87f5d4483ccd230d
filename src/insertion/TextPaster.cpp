#include "insertion/TextPaster.h"

#include <thread>

#include "foundation/UnicodeText.h"
#include "foundation/Utf16Text.h"

namespace tavrin::insertion {

using LogLevel = foundation::DiagnosticLog::Level;

TextPaster::TextPaster(ClipboardManager& clipboard, foundation::LogWriter diagnosticLog,
                       PasteSurfacePolicyStore& surfacePolicyStore,
                       DelayedRestoreScheduler delayedRestoreScheduler,
                       SecureInputEvaluator secureInputEvaluator, Desktop desktop)
    : clipboard_(clipboard),
      diagnosticLog_(std::move(diagnosticLog)),
      surfacePolicyStore_(surfacePolicyStore),
      delayedRestoreScheduler_(std::move(delayedRestoreScheduler)),
      secureInputEvaluator_(std::move(secureInputEvaluator)),
      desktop_(desktop) {}

TextPaster::DelayedRestoreScheduler TextPaster::defaultDelayedRestoreScheduler(runtime::Executor& mainLoop) {
  return [&mainLoop](int64_t milliseconds, std::function<void()> work) {
    mainLoop.postAfter(std::chrono::milliseconds(milliseconds), std::move(work));
  };
}

SecureInputEvaluator TextPaster::defaultSecureInputEvaluator(InsertionAccessibility& accessibility) {
  return [&accessibility](std::optional<AppCategory> category, std::optional<std::string> bundleID) {
    return SecureInputGuard::evaluate(accessibility, category, std::move(bundleID));
  };
}

void TextPaster::log(std::string_view category, LogLevel level, std::string_view eventCode,
                     std::string_view message, const Metadata& metadata) const {
  if (diagnosticLog_) diagnosticLog_(category, level, eventCode, message, metadata);
}

PasteOutcome TextPaster::logSecureInputBlocked(const SecureInputGuard::Evaluation& evaluation,
                                               std::string_view operation) {
  Metadata metadata = evaluation.diagnosticMetadata();
  metadata["operation"] = std::string(operation);
  log("paste", LogLevel::warning, "paste.secure_input_blocked",
      "Blocked paste operation in secure input context", metadata);
  return {InsertionResult::secureInputBlocked, InsertionTransport::blocked,
          ClipboardRestoreOutcome::untouched, std::nullopt};
}

SecureInputGuard::Evaluation TextPaster::evaluateWithTarget(std::optional<AppCategory> appCategory,
                                                            const std::optional<std::string>& appBundleID,
                                                            const std::optional<PasteTarget>& target) {
  SecureInputGuard::Evaluation evaluation = secureInputEvaluator_(appCategory, appBundleID);
  if (!evaluation.isBlocked && target && target->element &&
      SecureInputGuard::isSecureField(target->role, target->subrole)) {
    return SecureInputGuard::classify(target->role, target->subrole, appCategory, appBundleID);
  }
  return evaluation;
}

std::optional<PasteTarget> TextPaster::readFocusedTarget(std::optional<AppCategory> appCategory,
                                                         const std::optional<std::string>& appBundleID) {
  InsertionAccessibility& ax = desktop_.accessibility;
  ElementRef element = ax.focusedElement("paste.ax.focused_app", "paste.ax.focused_element");
  if (!element) return std::nullopt;
  PasteTarget target;
  target.pid = ax.processId(element).value_or(0);
  target.element = element;
  ValueRead value = ax.readValue(element, "paste.ax.read_value");
  target.value = value.value;
  target.hasValueAttribute = value.readable;
  RangeRead range = ax.readSelectedRange(element, "paste.ax.read_selected_range");
  target.selectedRange = range.range;
  target.hasSelectedRangeAttribute = range.isRangeValue;
  target.role = ax.readStringAttribute(element, kRoleAttribute, "paste.ax.read_string");
  target.subrole = ax.readStringAttribute(element, kSubroleAttribute, "paste.ax.read_string");
  target.appCategory = appCategory;
  target.appBundleID = appBundleID;
  return target;
}

std::optional<PasteTarget> TextPaster::snapshotFocusedTarget(std::optional<AppCategory> appCategory,
                                                             const std::optional<std::string>& appBundleID) {
  if (secureInputEvaluator_(appCategory, appBundleID).isBlocked) return std::nullopt;
  return readFocusedTarget(appCategory, appBundleID);
}

std::optional<PasteTarget> TextPaster::captureFocusedPasteTarget(
    std::optional<AppCategory> appCategory, const std::optional<std::string>& appBundleID) {
  SecureInputGuard::Evaluation evaluation = secureInputEvaluator_(appCategory, appBundleID);
  if (evaluation.isBlocked) {
    log("paste", LogLevel::warning, "paste.target.secure_input_blocked",
        "Skipped paste target capture in secure input context", evaluation.diagnosticMetadata());
    return std::nullopt;
  }
  std::optional<PasteTarget> target = snapshotFocusedTarget(appCategory, appBundleID);
  if (target) {
    log("paste", LogLevel::info, "paste.target.captured", "Captured focused paste target",
        target->diagnosticMetadata());
    return target;
  }
  Metadata metadata{{"appCategory", categoryText(appCategory)}};
  if (appBundleID) metadata["appBundleID"] = *appBundleID;
  log("paste", LogLevel::warning, "paste.target.capture_failed", "Could not capture focused paste target",
      metadata);
  return std::nullopt;
}

PasteOutcome TextPaster::paste(std::string_view text, const std::vector<ItalicSpan>& italicSpans,
                               std::optional<AppCategory> appCategory,
                               const std::optional<std::string>& appBundleID) {
  SecureInputGuard::Evaluation evaluation = secureInputEvaluator_(appCategory, appBundleID);
  if (evaluation.isBlocked) return logSecureInputBlocked(evaluation, "paste");
  if (italicSpans.empty() && insertViaAccessibility(text, appCategory, appBundleID)) {
    log("paste", LogLevel::info, "paste.ax.verified", "Inserted text via AT-SPI");
    return {InsertionResult::verified, InsertionTransport::ax, ClipboardRestoreOutcome::untouched,
            std::nullopt};
  }
  FallbackRoute route = chooseFallbackRoute(text, appCategory);
  std::optional<PasteTarget> snapshot = snapshotFocusedTarget(appCategory, appBundleID);
  SurfaceSignature signature = makeSurfaceSignature(route.reason, appCategory, appBundleID, snapshot);
  SurfacePolicyRecord record = surfacePolicyStore_.lookup(signature);
  Metadata metadata = routeDiagnosticMetadata(route, text, italicSpans, appCategory, appBundleID);
  mergeMetadata(metadata, surfaceDiagnosticMetadata(signature, record.hardFailureStreak));
  log("paste", LogLevel::info, "paste.route.selected", "Selected fallback insertion route", metadata);
  return pasteViaClipboard(
      {text, italicSpans, appCategory, appBundleID, metadata, snapshot, signature, {}, std::nullopt});
}

std::optional<std::string> TextPaster::staleReason(const PasteTarget& target) {
  InsertionAccessibility& ax = desktop_.accessibility;
  std::optional<int32_t> pid = ax.processId(target.element);
  if (!pid) return "pid_unavailable";
  if (*pid != target.pid) return "pid_changed";
  if (target.value) {
    std::optional<std::string> current = ax.readValue(target.element, "paste.ax.read_value").value;
    if (current && foundation::nfc(*current) != foundation::nfc(*target.value)) return "value_changed";
  }
  return std::nullopt;
}

bool TextPaster::focusTarget(const PasteTarget& target) {
  return desktop_.accessibility.focusElement(target.element, "paste.ax.focus_element");
}

bool TextPaster::setSelectedRange(const ElementRef& element, Utf16Range range) {
  if (range.location < 0 || range.length < 0) return false;
  return desktop_.accessibility.setSelectedRange(element, range, "paste.ax.set_selected_range");
}

std::optional<std::string> TextPaster::replacingRange(std::string_view text, int64_t location, int64_t length,
                                                      std::string_view insertion) {
  foundation::Utf16Text units(text);
  auto size = static_cast<int64_t>(units.units().size());
  if (location < 0 || length < 0 || location + length > size) return std::nullopt;
  auto begin = units.utf8Offset(static_cast<size_t>(location));
  auto end = units.utf8Offset(static_cast<size_t>(location + length));
  if (!begin || !end) return std::nullopt;
  std::string result(text.substr(0, *begin));
  result += insertion;
  result += text.substr(*end);
  return result;
}

void TextPaster::sleepPumpingMainRunLoop(std::chrono::microseconds duration) {
  if (duration <= std::chrono::microseconds::zero()) return;
  if (!desktop_.mainLoop.isCurrent()) {
    std::this_thread::sleep_for(duration);
    return;
  }
  desktop_.mainLoop.pumpFor(duration);
}

}  // namespace tavrin::insertion
