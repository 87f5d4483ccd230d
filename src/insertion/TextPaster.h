#pragma once
// Puts finished text at the cursor of the application in front: through the
// accessibility interface with read-back first, else through the clipboard and a
// synthetic paste keystroke with verification, giving the user's clipboard back
// afterwards. Never throws: every refusal is an outcome plus a "paste"/"clipboard" log
// event. Main thread only; delayed restores run later on the main loop, so the paster
// must outlive that loop's pending work (one paster lives for the whole process).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/LogWriter.h"
#include "insertion/ClipboardManager.h"
#include "insertion/PasteSurfacePolicyStore.h"
#include "insertion/SecureInputGuard.h"
#include "insertion/TextPasting.h"
#include "runtime/RunLoop.h"

namespace tavrin::insertion {

class TextPaster final : public TextPasting {
 public:
  using DelayedRestoreScheduler = std::function<void(int64_t milliseconds, std::function<void()> work)>;

  // The desktop the paster works on.
  struct Desktop {
    InsertionAccessibility& accessibility;
    SyntheticKeystrokes& keystrokes;
    ApplicationActivation& activation;
    runtime::RunLoop& mainLoop;
  };

  TextPaster(ClipboardManager& clipboard, foundation::LogWriter diagnosticLog,
             PasteSurfacePolicyStore& surfacePolicyStore, DelayedRestoreScheduler delayedRestoreScheduler,
             SecureInputEvaluator secureInputEvaluator, Desktop desktop);

  // The work runs on the main loop after the delay; it cannot be cancelled.
  static DelayedRestoreScheduler defaultDelayedRestoreScheduler(runtime::Executor& mainLoop);
  static SecureInputEvaluator defaultSecureInputEvaluator(InsertionAccessibility& accessibility);

  std::optional<PasteTarget> captureFocusedPasteTarget(
      std::optional<AppCategory> appCategory, const std::optional<std::string>& appBundleID) override;
  PasteOutcome paste(std::string_view text, const std::vector<ItalicSpan>& italicSpans,
                     std::optional<AppCategory> appCategory,
                     const std::optional<std::string>& appBundleID) override;
  PasteOutcome pasteIntoCapturedTarget(std::string_view text, const std::vector<ItalicSpan>& italicSpans,
                                       std::optional<AppCategory> appCategory,
                                       const std::optional<std::string>& appBundleID,
                                       const std::optional<PasteTarget>& target, bool requireTarget) override;

  std::optional<PasteTarget> snapshotFocusedTarget(std::optional<AppCategory> appCategory,
                                                   const std::optional<std::string>& appBundleID);
  bool insertViaAccessibility(std::string_view text, std::optional<AppCategory> appCategory,
                              const std::optional<std::string>& appBundleID);
  std::optional<PasteOutcome> insertIntoTargetViaAccessibility(std::string_view text,
                                                               const PasteTarget& target);

  struct SelectionToRestore {
    ElementRef element;
    Utf16Range range;
  };
  struct ClipboardPasteRequest {
    std::string_view text;
    const std::vector<ItalicSpan>& italicSpans;
    std::optional<AppCategory> appCategory;
    std::optional<std::string> appBundleID;
    Metadata routeMetadata;
    std::optional<PasteTarget> snapshot;
    SurfaceSignature signature;
    Metadata extraMetadata;
    std::optional<SelectionToRestore> selectionToRestore;
  };
  PasteOutcome pasteViaClipboard(const ClipboardPasteRequest& request);
  bool postCommandV(std::optional<AppCategory> appCategory, const std::optional<std::string>& appBundleID);
  VerificationResult verifyClipboardPaste(std::string_view text, const std::optional<PasteTarget>& snapshot);

  // "pid_unavailable", "pid_changed" or "value_changed"; none when the target looks current.
  std::optional<std::string> staleReason(const PasteTarget& target);
  bool focusTarget(const PasteTarget& target);
  // The text with the UTF-16 range replaced; none when the range does not fit.
  static std::optional<std::string> replacingRange(std::string_view text, int64_t location, int64_t length,
                                                   std::string_view insertion);
  // Keeps the main loop turning while it waits; ends early when the current task is cancelled.
  void sleepPumpingMainRunLoop(std::chrono::microseconds duration);

 private:
  struct PendingRestore;

  void log(std::string_view category, foundation::DiagnosticLog::Level level, std::string_view eventCode,
           std::string_view message, const Metadata& metadata = {}) const;
  PasteOutcome logSecureInputBlocked(const SecureInputGuard::Evaluation& evaluation,
                                     std::string_view operation);
  SecureInputGuard::Evaluation evaluateWithTarget(std::optional<AppCategory> appCategory,
                                                  const std::optional<std::string>& appBundleID,
                                                  const std::optional<PasteTarget>& target);
  std::optional<PasteTarget> readFocusedTarget(std::optional<AppCategory> appCategory,
                                               const std::optional<std::string>& appBundleID);
  bool setSelectedRange(const ElementRef& element, Utf16Range range);
  ClipboardSnapshot snapshotUserClipboard();
  ClipboardRestoreOutcome restoreImmediately(const std::shared_ptr<PendingRestore>& pending,
                                             Metadata& metadata);
  void scheduleDelayedRestores(std::shared_ptr<PendingRestore> pending);
  PasteOutcome giveUp(bool requireTarget, TargetedPasteFailureReason reason, std::string_view text,
                      const std::vector<ItalicSpan>& italicSpans, std::optional<AppCategory> appCategory,
                      const std::optional<std::string>& appBundleID);

  ClipboardManager& clipboard_;
  foundation::LogWriter diagnosticLog_;
  PasteSurfacePolicyStore& surfacePolicyStore_;
  DelayedRestoreScheduler delayedRestoreScheduler_;
  SecureInputEvaluator secureInputEvaluator_;
  Desktop desktop_;
  // The latest paste whose restores are still scheduled; a paste that starts while the
  // clipboard still holds that paste's payload takes over its snapshot of the user's content.
  std::weak_ptr<PendingRestore> latestPendingRestore_;
};

}  // namespace tavrin::insertion
