// Insertion through the accessibility interface: replace the selection, then let the
// value read back decide whether anything happened.

#include "foundation/UnicodeText.h"
#include "insertion/TextPaster.h"

namespace tavrin::insertion {

using LogLevel = foundation::DiagnosticLog::Level;

bool TextPaster::insertViaAccessibility(std::string_view text, std::optional<AppCategory> appCategory,
                                        const std::optional<std::string>& appBundleID) {
  if (secureInputEvaluator_(appCategory, appBundleID).isBlocked) return false;
  InsertionAccessibility& ax = desktop_.accessibility;
  ElementRef element = ax.focusedElement("paste.ax.focused_app", "paste.ax.focused_element");
  if (!element) return false;
  if (!ax.readSelectedRange(element, "paste.ax.selected_range").isRangeValue) return false;
  std::optional<std::string> before = ax.readValue(element, "paste.ax.value_before").value;
  if (!before) {
    log("paste", LogLevel::debug, "paste.ax.snapshot_failed",
        "Cannot snapshot field value before AT-SPI insert");
    return false;
  }
  std::optional<std::string> selectedBefore = ax.readSelectedText(element, "paste.ax.selected_text_before");
  if (!ax.setSelectedText(element, text, "paste.ax.set_selected_text")) return false;
  std::optional<std::string> after = ax.readValue(element, "paste.ax.value_after").value;
  if (!after) {
    log("paste", LogLevel::debug, "paste.ax.readback_failed",
        "Cannot read field value after the accessibility insert; falling back to Ctrl+V");
    return false;
  }
  if (*after != *before) return true;
  if (selectedBefore && !selectedBefore->empty() && *selectedBefore == text) return true;
  log("paste", LogLevel::debug, "paste.ax.unchanged",
      "AT-SPI returned success but field value was unchanged");
  return false;
}

std::optional<PasteOutcome> TextPaster::insertIntoTargetViaAccessibility(std::string_view text,
                                                                         const PasteTarget& target) {
  if (evaluateWithTarget(target.appCategory, target.appBundleID, target).isBlocked) {
    return PasteOutcome{InsertionResult::secureInputBlocked, InsertionTransport::blocked,
                        ClipboardRestoreOutcome::untouched, std::nullopt};
  }
  if (!target.value || !target.selectedRange) return std::nullopt;
  const Utf16Range range = *target.selectedRange;
  std::optional<std::string> expected = replacingRange(*target.value, range.location, range.length, text);
  if (!expected) return std::nullopt;
  if (!setSelectedRange(target.element, range)) return std::nullopt;
  InsertionAccessibility& ax = desktop_.accessibility;
  Metadata metadata = target.diagnosticMetadata();
  if (!ax.setSelectedText(target.element, text, "paste.ax.targeted_set_selected_text")) return std::nullopt;
  ValueRead readBack = ax.readValue(target.element, "paste.ax.read_value");
  metadata["targetedPaste"] = "true";
  metadata["textLength"] = std::to_string(foundation::graphemeCount(text));
  metadata["expectedValueLength"] = std::to_string(foundation::graphemeCount(*expected));
  auto outcome = [](InsertionResult result) {
    return PasteOutcome{result, InsertionTransport::ax, ClipboardRestoreOutcome::untouched, std::nullopt};
  };
  if (!readBack.readable) {
    log("paste", LogLevel::warning, "paste.target.ax.unverified",
        "Targeted AT-SPI insert succeeded but readback was unavailable", metadata);
    return outcome(InsertionResult::unverified);
  }
  if (readBack.value == expected) {
    log("paste", LogLevel::info, "paste.target.ax.verified", "Inserted text into captured target via AT-SPI",
        metadata);
    return outcome(InsertionResult::verified);
  }
  if (readBack.value == target.value) {
    log("paste", LogLevel::debug, "paste.target.ax.unchanged",
        "Targeted AT-SPI insert returned success but field value was unchanged", metadata);
    return std::nullopt;
  }
  metadata["currentValueLength"] =
      std::to_string(readBack.value ? foundation::graphemeCount(*readBack.value) : 0);
  log("paste", LogLevel::warning, "paste.target.ax.failed",
      "Targeted AT-SPI insert changed the field but did not match expected value", metadata);
  return outcome(InsertionResult::failed);
}

}  // namespace tavrin::insertion
