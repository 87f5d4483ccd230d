#pragma once
// A snapshot, taken when a shortcut goes down, of where the text will land: the active
// application and its category, window title, browser address, the focused field's
// text and, for commands, the selection (accessibility first, else a synthetic copy
// whose clipboard change is put back). Never fails: what cannot be read is absent.
// Main thread; the copy's late restore runs later on the main loop while the capture lives:
// destroying the capture (at quit) drops the restores still pending, so none reaches a
// clipboard that went with the desktop.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cleanup/DictationContext.h"
#include "foundation/LogWriter.h"
#include "insertion/ClipboardManager.h"
#include "insertion/DesktopWindows.h"
#include "insertion/SecureInputGuard.h"
#include "insertion/TextPasting.h"
#include "runtime/RunLoop.h"

namespace tavrin::insertion {

class ContextCapture {
 public:
  enum class Mode { dictation, command, structuredCapture };
  enum class SelectionStatus { confirmed, missing, tooLarge, captureFailed, secureInputBlocked };
  enum class SelectionSource { ax, cmdC, none };
  enum class CopyFallbackMode { none, guarded, blind };

  struct CaptureResult {
    cleanup::DictationContext context;
    bool selectionTooLarge = false;
    SelectionStatus selectionStatus = SelectionStatus::missing;
    SelectionSource selectionSource = SelectionSource::none;
    // The active window's icon; none when it names none.
    std::shared_ptr<const ApplicationIcon> appIcon;
  };

  struct FieldContext {
    std::optional<std::string> fieldText;
    std::optional<std::string> selectedText;
    bool selectionTooLarge = false;
    SelectionStatus selectionStatus = SelectionStatus::missing;
    SelectionSource selectionSource = SelectionSource::none;
    std::optional<int64_t> selectedTextOriginalLength;
    std::optional<int64_t> selectedTextIncludedLength;
    bool selectedTextTruncated = false;
  };

  struct SelectionOutcome {
    std::optional<std::string> keptText;
    bool selectionTooLarge = false;
    SelectionStatus selectionStatus = SelectionStatus::confirmed;
    SelectionSource selectionSource = SelectionSource::none;
    int64_t originalLength = 0;
    int64_t includedLength = 0;
    bool truncated = false;
  };

  struct CopyResult {
    std::optional<std::string> copied;
    int64_t changeCountDelta = 0;
  };

  // The Ask assistant's lookup of the window it may photograph later.
  using ScreenshotTargetLookup = std::function<std::optional<cleanup::DictationContextScreenshotTarget>(
      const std::optional<ActiveWindow>& application, const std::optional<std::string>& windowTitle)>;

  struct Services {
    InsertionAccessibility& accessibility;
    DesktopWindows& windows;
    BrowserAddressSource& browsers;
    SyntheticKeystrokes& keystrokes;
    ClipboardManager& clipboard;
    runtime::RunLoop& mainLoop;
    foundation::LogWriter log;
    SecureInputEvaluator secureInputEvaluator;
    ScreenshotTargetLookup frontmostWindowInfo;
  };

  explicit ContextCapture(Services services);
  ~ContextCapture();
  ContextCapture(const ContextCapture&) = delete;
  ContextCapture& operator=(const ContextCapture&) = delete;

  CaptureResult capture(Mode mode);

  static CopyFallbackMode chooseCopyFallbackMode(Mode mode, bool hasNonEmptySelection, AppCategory category,
                                                 bool hasRangeAttribute, bool fieldTextObtained);
  static SelectionOutcome limitSelection(std::string_view text, Mode mode, SelectionSource source);
  // The active tab's http(s) address of a supported browser, cut to 2048 characters.
  std::optional<std::string> browserURL(const std::optional<ActiveWindow>& window);
  CopyResult copySelectionWithCmdC(AppCategory category);

  static constexpr auto kCopyRestoreWindow = std::chrono::seconds(3);

 private:
  // Values the selection step reports for the diagnostics entry.
  struct SelectionRead {
    int64_t axSelectedTextLength = 0;
    bool copyAttempted = false;
    int64_t changeCountDelta = 0;
  };
  struct CopyRestore;

  FieldContext captureFieldContext(size_t fieldTextLimit, Mode mode, AppCategory category);
  std::optional<std::string> readFieldText(bool hasRangeAttribute, bool isCanvas, const ElementRef& element,
                                           size_t limit);
  std::optional<std::string> captureSelectedText(Mode mode, bool hasRangeAttribute, const ElementRef& element,
                                                 bool hasNonEmptySelection, AppCategory category,
                                                 CopyFallbackMode fallback, FieldContext& field,
                                                 SelectionRead& read);
  std::optional<std::string> tryCopy(Mode mode, AppCategory category, FieldContext& field,
                                     SelectionRead& read);
  void logSelectionCapture(Mode mode, AppCategory category, const FieldContext& field, bool hasRangeAttribute,
                           bool hasNonEmptySelection, const SelectionRead& read, CopyFallbackMode fallback);
  void logBrowserURLFailure(const std::string& bundleID, const BrowserAddressReply& reply);
  void scheduleLateCopyRestore(std::shared_ptr<CopyRestore> restore);
  void log(foundation::DiagnosticLog::Level level, std::string_view eventCode, std::string_view message,
           const Metadata& metadata) const;

  Services services_;
  std::set<std::string> loggedBrowserURLFailures_;
  // Late restores not yet run; a fired one is dropped when the next is scheduled.
  std::vector<runtime::Timer> lateRestores_;
};

TAVRIN_JSON_ENUM(ContextCapture::Mode, dictation, command, structuredCapture)
TAVRIN_JSON_ENUM(ContextCapture::SelectionStatus, confirmed, missing, tooLarge, captureFailed,
                 secureInputBlocked)
TAVRIN_JSON_ENUM(ContextCapture::SelectionSource, ax, cmdC, none)
TAVRIN_JSON_ENUM(ContextCapture::CopyFallbackMode, none, guarded, blind)

}  // namespace tavrin::insertion
