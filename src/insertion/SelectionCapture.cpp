// The selection of a command: read through the accessibility interface, else copied
// with a synthetic copy keystroke whose clipboard change is put back.

#include "foundation/UnicodeText.h"
#include "insertion/ContextCapture.h"

namespace tavrin::insertion {

using LogLevel = foundation::DiagnosticLog::Level;
using namespace std::chrono_literals;

namespace {

constexpr size_t kSelectionLimit = 5000;
constexpr std::string_view kCutMark = "\u2026";
constexpr auto kPollInterval = 20ms;

bool isBlank(std::string_view text) { return foundation::trimmed(text).empty(); }

void apply(const ContextCapture::SelectionOutcome& outcome, ContextCapture::FieldContext& field) {
  field.selectionTooLarge = outcome.selectionTooLarge;
  field.selectionStatus = outcome.selectionStatus;
  field.selectionSource = outcome.selectionSource;
  field.selectedTextOriginalLength = outcome.originalLength;
  field.selectedTextIncludedLength = outcome.includedLength;
  field.selectedTextTruncated = outcome.truncated;
}

}  // namespace

// The user's clipboard as it was before a synthetic copy, kept for the restore window.
struct ContextCapture::CopyRestore {
  ClipboardSnapshot snapshot;
  int64_t countBeforeCopy = 0;
  std::optional<int64_t> countAfterRestore;
  std::optional<std::string> copied;
};

ContextCapture::CopyFallbackMode ContextCapture::chooseCopyFallbackMode(Mode mode, bool hasNonEmptySelection,
                                                                        AppCategory category,
                                                                        bool hasRangeAttribute,
                                                                        bool fieldTextObtained) {
  if (mode != Mode::command) return CopyFallbackMode::none;
  if (hasNonEmptySelection) return CopyFallbackMode::guarded;
  if (category == AppCategory::terminal) return CopyFallbackMode::none;
  if (category == AppCategory::canvas) return CopyFallbackMode::blind;
  if (hasRangeAttribute && fieldTextObtained) return CopyFallbackMode::none;
  return CopyFallbackMode::blind;
}

ContextCapture::SelectionOutcome ContextCapture::limitSelection(std::string_view text, Mode mode,
                                                                SelectionSource source) {
  SelectionOutcome outcome;
  outcome.selectionSource = source;
  auto length = static_cast<int64_t>(foundation::graphemeCount(text));
  outcome.originalLength = length;
  if (length <= static_cast<int64_t>(kSelectionLimit)) {
    outcome.keptText = std::string(text);
    outcome.includedLength = length;
    return outcome;
  }
  outcome.keptText = std::string(foundation::graphemePrefix(text, kSelectionLimit)) + std::string(kCutMark);
  outcome.includedLength = static_cast<int64_t>(kSelectionLimit);
  outcome.truncated = true;
  if (mode == Mode::command) {
    outcome.selectionStatus = SelectionStatus::tooLarge;
    outcome.selectionTooLarge = true;
  }
  return outcome;
}

std::optional<std::string> ContextCapture::captureSelectedText(
    Mode mode, bool hasRangeAttribute, const ElementRef& element, bool hasNonEmptySelection,
    AppCategory category, CopyFallbackMode fallback, FieldContext& field, SelectionRead& read) {
  if (mode == Mode::dictation) return std::nullopt;
  auto copyOrFail = [&](bool failWithoutChange) -> std::optional<std::string> {
    if (auto kept = tryCopy(mode, category, field, read)) return kept;
    bool failed = failWithoutChange || read.changeCountDelta != 0;
    field.selectionStatus = failed ? SelectionStatus::captureFailed : SelectionStatus::missing;
    return std::nullopt;
  };
  if (!hasRangeAttribute) {
    if (fallback != CopyFallbackMode::blind) return std::nullopt;
    return copyOrFail(false);
  }
  std::optional<std::string> selected =
      services_.accessibility.readSelectedText(element, "context.ax.selected_text");
  read.axSelectedTextLength = selected ? static_cast<int64_t>(foundation::graphemeCount(*selected)) : 0;
  if (selected && !selected->empty()) {
    if (!isBlank(*selected)) {
      SelectionOutcome outcome = limitSelection(*selected, mode, SelectionSource::ax);
      apply(outcome, field);
      return outcome.keptText;
    }
    field.selectionStatus = SelectionStatus::captureFailed;
  }
  if (hasNonEmptySelection) {
    if (mode != Mode::command) return std::nullopt;
    return copyOrFail(true);
  }
  if (fallback != CopyFallbackMode::blind) return std::nullopt;
  return copyOrFail(false);
}

std::optional<std::string> ContextCapture::tryCopy(Mode mode, AppCategory category, FieldContext& field,
                                                   SelectionRead& read) {
  read.copyAttempted = true;
  CopyResult copy = copySelectionWithCmdC(category);
  read.changeCountDelta = copy.changeCountDelta;
  if (!copy.copied || isBlank(*copy.copied)) return std::nullopt;
  SelectionOutcome outcome = limitSelection(*copy.copied, mode, SelectionSource::cmdC);
  apply(outcome, field);
  return outcome.keptText;
}

ContextCapture::CopyResult ContextCapture::copySelectionWithCmdC(AppCategory category) {
  if (services_.secureInputEvaluator(category, std::nullopt).isBlocked) return {};
  ClipboardManager& clipboard = services_.clipboard;
  auto restore = std::make_shared<CopyRestore>();
  restore->countBeforeCopy = clipboard.changeCount();
  restore->snapshot = clipboard.snapshot();
  if (!services_.keystrokes.postCopy(category)) return {};
  int polls = category == AppCategory::canvas ? 10 : 4;
  int64_t last = restore->countBeforeCopy;
  for (int poll = 0; poll < polls && last == restore->countBeforeCopy; ++poll) {
    services_.mainLoop.pumpFor(kPollInterval);
    last = clipboard.changeCount();
  }
  CopyResult result;
  result.changeCountDelta = last - restore->countBeforeCopy;
  if (result.changeCountDelta >= 1) {
    result.copied = clipboard.plainText();
    restore->copied = result.copied;
    if (!clipboard.restore(restore->snapshot, ClipboardWriteReceipt{last})) {
      restore->countAfterRestore = clipboard.changeCount();
    }
  } else {
    result.changeCountDelta = 0;
  }
  scheduleLateCopyRestore(std::move(restore));
  return result;
}

// An application may write its copy after the last poll, or twice: such writes within
// the window are its copy, so the user's clipboard is put back after them. Whatever is
// written after the window stays. The restore goes with the capture (see the destructor).
void ContextCapture::scheduleLateCopyRestore(std::shared_ptr<CopyRestore> restore) {
  ClipboardManager& clipboard = services_.clipboard;
  std::erase_if(lateRestores_, [](const runtime::Timer& pending) { return !pending.isValid(); });
  lateRestores_.push_back(services_.mainLoop.postAfter(kCopyRestoreWindow, [this, &clipboard, restore] {
    int64_t now = clipboard.changeCount();
    bool lateCopy = restore->countAfterRestore ? now != *restore->countAfterRestore && restore->copied &&
                                                     clipboard.plainText() == restore->copied
                                               : now != restore->countBeforeCopy;
    if (!lateCopy) return;
    bool restored = clipboard.putBack(restore->snapshot);
    log(restored ? LogLevel::info : LogLevel::error, "context.copy_fallback.late_restore",
        restored ? "Restored the clipboard after a late copy"
                 : "Could not restore the clipboard after a late copy",
        {{"restored", restored ? "true" : "false"}});
  }));
}

}  // namespace tavrin::insertion
