// The targeted paste: insert into the field captured at shortcut time, after checking it
// is still the same field with the same content, bringing it to the front and putting its
// selection back.

#include "insertion/TextPaster.h"

namespace tavrin::insertion {

using LogLevel = foundation::DiagnosticLog::Level;

PasteOutcome TextPaster::giveUp(bool requireTarget, TargetedPasteFailureReason reason, std::string_view text,
                                const std::vector<ItalicSpan>& italicSpans,
                                std::optional<AppCategory> appCategory,
                                const std::optional<std::string>& appBundleID) {
  if (requireTarget) {
    return {InsertionResult::failed, InsertionTransport::cmdv, ClipboardRestoreOutcome::untouched, reason};
  }
  return paste(text, italicSpans, appCategory, appBundleID);
}

PasteOutcome TextPaster::pasteIntoCapturedTarget(std::string_view text,
                                                 const std::vector<ItalicSpan>& italicSpans,
                                                 std::optional<AppCategory> appCategory,
                                                 const std::optional<std::string>& appBundleID,
                                                 const std::optional<PasteTarget>& target,
                                                 bool requireTarget) {
  SecureInputGuard::Evaluation evaluation = evaluateWithTarget(appCategory, appBundleID, target);
  if (evaluation.isBlocked) return logSecureInputBlocked(evaluation, "targeted_paste");

  auto failureMetadata = [&](TargetedPasteFailureReason reason) {
    Metadata metadata = target->diagnosticMetadata();
    metadata["failureReason"] = rawText(reason);
    metadata["targetedPaste"] = "true";
    metadata["appCategory"] = categoryText(appCategory);
    if (appBundleID) metadata["appBundleID"] = *appBundleID;
    return metadata;
  };
  auto fail = [&](TargetedPasteFailureReason reason, std::string_view event, std::string_view message,
                  Metadata metadata) {
    log("paste", LogLevel::warning, event, message, metadata);
    return giveUp(requireTarget, reason, text, italicSpans, appCategory, appBundleID);
  };

  if (target && !target->element && target->windowID != 0) {
    // A program that exposes no text field (a terminal, many Electron and Java programs): the
    // text goes to the window that had the keyboard, given it back, or nowhere.
    if (!desktop_.activation.activateWindow(target->windowID))
      return fail(TargetedPasteFailureReason::targetMissing, "paste.target.window_gone",
                  "The window the text was dictated in is gone",
                  failureMetadata(TargetedPasteFailureReason::targetMissing));
    for (int wait = 0; wait < 10 && !desktop_.activation.isWindowActive(target->windowID); ++wait)
      sleepPumpingMainRunLoop(std::chrono::milliseconds(50));
    if (!desktop_.activation.isWindowActive(target->windowID))
      return fail(TargetedPasteFailureReason::focusFailed, "paste.target.focus_failed",
                  "The window the text was dictated in did not take the keyboard back",
                  failureMetadata(TargetedPasteFailureReason::focusFailed));
    log("paste", LogLevel::info, "paste.target.window_focused",
        "Gave the keyboard back to the window the text was dictated in", target->diagnosticMetadata());
    return paste(text, italicSpans, appCategory, appBundleID);
  }
  if (!target || !target->element) {
    Metadata metadata{{"appCategory", categoryText(appCategory)},
                      {"targetedPaste", requireTarget ? "true" : "false"}};
    if (appBundleID) metadata["appBundleID"] = *appBundleID;
    return fail(TargetedPasteFailureReason::targetMissing, "paste.target.missing",
                "Targeted paste requested without a captured target", metadata);
  }
  if (std::optional<std::string> stale = staleReason(*target)) {
    Metadata metadata = failureMetadata(TargetedPasteFailureReason::targetStale);
    metadata["staleReason"] = *stale;
    return fail(TargetedPasteFailureReason::targetStale, "paste.target.stale",
                "Captured paste target is stale", metadata);
  }
  if (italicSpans.empty()) {
    if (std::optional<PasteOutcome> outcome = insertIntoTargetViaAccessibility(text, *target))
      return *outcome;
  }
  if (target->pid < 1 || !desktop_.activation.activate(target->pid)) {
    return fail(TargetedPasteFailureReason::activationFailed, "paste.target.activation_failed",
                "Could not activate captured paste target application",
                failureMetadata(TargetedPasteFailureReason::activationFailed));
  }
  sleepPumpingMainRunLoop(std::chrono::milliseconds(50));
  bool focused = focusTarget(*target);
  if (focused) sleepPumpingMainRunLoop(std::chrono::milliseconds(20));
  if (target->selectedRange && !setSelectedRange(target->element, *target->selectedRange)) {
    return fail(TargetedPasteFailureReason::selectionRestoreFailed, "paste.target.selection_restore_failed",
                "Could not restore captured selection before targeted paste",
                failureMetadata(TargetedPasteFailureReason::selectionRestoreFailed));
  }
  std::optional<PasteTarget> now = snapshotFocusedTarget(appCategory, appBundleID);
  if (!now || now->pid != target->pid || !desktop_.accessibility.sameElement(now->element, target->element)) {
    Metadata metadata = failureMetadata(TargetedPasteFailureReason::focusFailed);
    metadata["focusAttributeSet"] = focused ? "true" : "false";
    return fail(TargetedPasteFailureReason::focusFailed, "paste.target.focus_failed",
                "Captured paste target was not focused before Ctrl+V", metadata);
  }

  FallbackRoute route = chooseFallbackRoute(text, appCategory);
  SurfaceSignature signature = makeSurfaceSignature(route.reason, appCategory, appBundleID, target);
  SurfacePolicyRecord record = surfacePolicyStore_.lookup(signature);
  Metadata metadata = routeDiagnosticMetadata(route, text, italicSpans, appCategory, appBundleID);
  mergeMetadata(metadata, surfaceDiagnosticMetadata(signature, record.hardFailureStreak));
  mergeMetadata(metadata, target->diagnosticMetadata());
  metadata["targetedPaste"] = "true";
  metadata["selectionRestoreAvailable"] = target->selectedRange ? "true" : "false";
  log("paste", LogLevel::info, "paste.target.route.selected", "Selected targeted fallback insertion route",
      metadata);

  std::optional<SelectionToRestore> selection;
  if (target->selectedRange) selection = SelectionToRestore{target->element, *target->selectedRange};
  PasteOutcome outcome = pasteViaClipboard({text,
                                            italicSpans,
                                            appCategory,
                                            appBundleID,
                                            metadata,
                                            target,
                                            signature,
                                            {{"targetedPaste", "true"}},
                                            selection});
  if (outcome.result == InsertionResult::unverified) {
    log("paste", LogLevel::warning, "paste.target.cmdv.unverified",
        "Targeted Ctrl+V paste was dispatched but could not be verified", metadata);
  }
  return outcome;
}

}  // namespace tavrin::insertion
