// The clipboard route: snapshot the user's clipboard, write the payload, send the paste
// keystroke, verify by reading the field back, and give the clipboard back at once or
// after 750 ms (with a janitor at 3 s).

#include "foundation/UnicodeText.h"
#include "insertion/TextPaster.h"

namespace tavrin::insertion {

using LogLevel = foundation::DiagnosticLog::Level;

namespace {

constexpr int64_t kDelayedRestoreMs = 750;
constexpr int64_t kJanitorRestoreMs = 3000;

std::string lengthText(std::string_view text) { return std::to_string(foundation::graphemeCount(text)); }

std::string normalizedLineEnds(std::string_view text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      result += text[i];
    } else {
      result += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return result;
}

ClipboardPayload makePayload(std::string_view text, const std::vector<ItalicSpan>& spans,
                             ClipboardProfile profile) {
  if (profile == ClipboardProfile::plainTextOnly) return {std::string(text), std::nullopt, std::nullopt};
  cleanup::StyledText styled(normalizedLineEnds(text), spans);
  return {styled.text, ClipboardManager::htmlData(styled), ClipboardManager::rtfData(styled)};
}

void addDisposition(Metadata& metadata, std::string_view strategy, std::string_view delayMs,
                    std::string_view scheduled, std::string_view result, std::string_view disposition) {
  if (!strategy.empty()) {
    metadata["restoreStrategy"] = std::string(strategy);
    metadata["restoreDelayMs"] = std::string(delayMs);
    metadata["delayedRestoreScheduled"] = std::string(scheduled);
  }
  metadata["clipboardRestoreResult"] = std::string(result);
  metadata["clipboardDisposition"] = std::string(disposition);
}

std::string unverifiedSurface(const Metadata& routeMetadata) {
  for (const char* key : {"appBundleID", "appCategory"}) {
    if (auto found = routeMetadata.find(key); found != routeMetadata.end()) return found->second;
  }
  return "unknown";
}

Metadata verificationMetadata(VerificationStatus status, std::string_view reason, bool targetStable) {
  return {{"verificationStatus", rawText(status)},
          {"verificationReason", std::string(reason)},
          {"targetStable", targetStable ? "true" : "false"}};
}

}  // namespace

// What a paste's scheduled restores keep until they have run.
struct TextPaster::PendingRestore {
  ClipboardSnapshot snapshot;
  ClipboardWriteReceipt receipt;
  SurfaceSignature signature;
  Metadata routeMetadata;
  Metadata payloadMetadata;
};

ClipboardSnapshot TextPaster::snapshotUserClipboard() {
  std::shared_ptr<PendingRestore> earlier = latestPendingRestore_.lock();
  if (earlier && clipboard_.changeCount() == earlier->receipt.changeCountAtWrite) return earlier->snapshot;
  return clipboard_.snapshot();
}

PasteOutcome TextPaster::pasteViaClipboard(const ClipboardPasteRequest& request) {
  const auto& snapshot = request.snapshot;
  std::optional<AppCategory> category =
      snapshot && snapshot->appCategory ? snapshot->appCategory : request.appCategory;
  std::optional<std::string> bundleID =
      snapshot && snapshot->appBundleID ? snapshot->appBundleID : request.appBundleID;
  SecureInputGuard::Evaluation evaluation = evaluateWithTarget(category, bundleID, snapshot);
  if (evaluation.isBlocked) return logSecureInputBlocked(evaluation, "cmdv_paste");

  auto pending = std::make_shared<PendingRestore>();
  pending->snapshot = snapshotUserClipboard();
  pending->signature = request.signature;
  pending->routeMetadata = request.routeMetadata;
  ClipboardProfile profile = chooseClipboardProfile(request.text, request.italicSpans, request.appCategory);
  ClipboardPayload payload = makePayload(request.text, request.italicSpans, profile);
  pending->payloadMetadata =
      clipboardDiagnosticMetadata(payload, profile, request.text, request.italicSpans, request.appCategory);
  auto layered = [&](const Metadata& surface) {
    Metadata metadata = request.routeMetadata;
    mergeMetadata(metadata, pending->payloadMetadata);
    mergeMetadata(metadata, request.extraMetadata);
    mergeMetadata(metadata, surface);
    metadata["charCount"] = lengthText(request.text);
    return metadata;
  };

  bool previousContentsLost = false;
  std::optional<ClipboardWriteReceipt> receipt = clipboard_.write(payload, &previousContentsLost);
  if (!receipt) {
    if (previousContentsLost && !clipboard_.putBack(pending->snapshot)) {
      log("clipboard", LogLevel::error, "clipboard.payload.restore_failed",
          "Could not put the previous clipboard back after a failed payload write", pending->payloadMetadata);
    }
    Metadata metadata = layered({});
    addDisposition(metadata, "", "", "", "abandoned", "untouched");
    log("clipboard", LogLevel::error, "clipboard.payload.write_failed",
        "Failed to write clipboard payload for paste", metadata);
    return {InsertionResult::failed, InsertionTransport::cmdv, ClipboardRestoreOutcome::untouched,
            std::nullopt};
  }
  pending->receipt = *receipt;
  log("clipboard", LogLevel::info, "clipboard.payload.written", "Wrote clipboard payload for paste",
      pending->payloadMetadata);

  auto retain = [&](std::string_view event, std::string_view message, bool selectionFailed) {
    SurfacePolicyRecord record = surfacePolicyStore_.recordHardFailure(request.signature);
    Metadata metadata = layered(surfaceDiagnosticMetadata(request.signature, record.hardFailureStreak));
    if (selectionFailed) metadata["selectionRestoreAvailable"] = "true";
    addDisposition(metadata, "retain", "0", "false", "abandoned", "retainedForRecovery");
    log("paste", LogLevel::warning, event, message, metadata);
    return PasteOutcome{
        InsertionResult::clipboardOnly, InsertionTransport::cmdv,
        ClipboardRestoreOutcome::retainedForRecovery,
        selectionFailed ? std::optional(TargetedPasteFailureReason::selectionRestoreFailed) : std::nullopt};
  };
  if (request.selectionToRestore &&
      !setSelectedRange(request.selectionToRestore->element, request.selectionToRestore->range)) {
    return retain("paste.retry.selection_restore_failed", "Could not restore selection before Ctrl+V retry",
                  true);
  }
  if (!postCommandV(request.appCategory, request.appBundleID)) {
    return retain("paste.clipboard.only", "Text copied to clipboard with no paste target", false);
  }

  VerificationResult verification = verifyClipboardPaste(request.text, snapshot);
  Metadata base = layered({});
  mergeMetadata(base, verification.metadata);
  base["verificationSnapshotAvailable"] = snapshot && snapshot->element ? "true" : "false";

  switch (verification.status) {
    case VerificationStatus::verified:
    case VerificationStatus::changedMismatch: {
      bool verified = verification.status == VerificationStatus::verified;
      SurfacePolicyRecord record = verified ? surfacePolicyStore_.resetHardFailures(request.signature)
                                            : surfacePolicyStore_.lookup(request.signature);
      mergeMetadata(base, surfaceDiagnosticMetadata(request.signature, record.hardFailureStreak));
      if (!verified) base["unverifiedSurface"] = unverifiedSurface(request.routeMetadata);
      ClipboardRestoreOutcome restored = restoreImmediately(pending, base);
      if (verified) {
        log("paste", LogLevel::info, "paste.cmdv.verified", "Inserted text via clipboard Ctrl+V", base);
      } else {
        log("paste", LogLevel::info, "paste.cmdv.unverified.restored",
            "Restored previous clipboard after changed Ctrl+V paste mismatch", base);
      }
      return {verified ? InsertionResult::verified : InsertionResult::unverified, InsertionTransport::cmdv,
              restored, std::nullopt};
    }
    case VerificationStatus::failed:
    case VerificationStatus::unavailable:
    case VerificationStatus::targetChanged: {
      SurfacePolicyRecord record = verification.status == VerificationStatus::failed
                                       ? surfacePolicyStore_.recordHardFailure(request.signature)
                                       : surfacePolicyStore_.lookup(request.signature);
      mergeMetadata(base, surfaceDiagnosticMetadata(request.signature, record.hardFailureStreak));
      base["unverifiedSurface"] = unverifiedSurface(request.routeMetadata);
      addDisposition(base, "delayed", "750", "true", "scheduled", "restoredDelayed");
      scheduleDelayedRestores(pending);
      log("paste", LogLevel::info, "paste.cmdv.unverified.delayed_restore",
          "Scheduled delayed clipboard restore after unverified Ctrl+V paste", base);
      return {InsertionResult::unverified, InsertionTransport::cmdv, ClipboardRestoreOutcome::restoredDelayed,
              std::nullopt};
    }
  }
  return {};
}

ClipboardRestoreOutcome TextPaster::restoreImmediately(const std::shared_ptr<PendingRestore>& pending,
                                                       Metadata& metadata) {
  bool skipped = clipboard_.restore(pending->snapshot, pending->receipt);
  if (skipped) {
    addDisposition(metadata, "immediate", "0", "false", "skippedClipboardChanged",
                   "restoreSkippedClipboardChanged");
    return ClipboardRestoreOutcome::restoreSkippedClipboardChanged;
  }
  addDisposition(metadata, "immediate", "0", "false", "restored", "restoredImmediate");
  return ClipboardRestoreOutcome::restoredImmediate;
}

void TextPaster::scheduleDelayedRestores(std::shared_ptr<PendingRestore> pending) {
  latestPendingRestore_ = pending;
  delayedRestoreScheduler_(kDelayedRestoreMs, [this, pending] {
    bool skipped = clipboard_.restore(pending->snapshot, pending->receipt);
    SurfacePolicyRecord record = surfacePolicyStore_.lookup(pending->signature);
    Metadata metadata = pending->routeMetadata;
    mergeMetadata(metadata, pending->payloadMetadata);
    mergeMetadata(metadata, surfaceDiagnosticMetadata(pending->signature, record.hardFailureStreak));
    metadata["restoreStrategy"] = "delayed";
    metadata["restoreDelayMs"] = "750";
    if (skipped) {
      metadata["clipboardRestoreResult"] = "skippedClipboardChanged";
      metadata["clipboardDisposition"] = "restoreSkippedClipboardChanged";
      log("clipboard", LogLevel::info, "clipboard.restore.skipped_changed.delayed",
          "Skipped delayed clipboard restore because clipboard changed externally", metadata);
    } else {
      metadata["clipboardRestoreResult"] = "restored";
      metadata["clipboardDisposition"] = "restoredDelayed";
      log("clipboard", LogLevel::info, "clipboard.restore.delayed",
          "Restored previous clipboard after delayed paste window", metadata);
    }
  });
  delayedRestoreScheduler_(kJanitorRestoreMs, [this, pending] {
    bool skipped = clipboard_.restore(pending->snapshot, pending->receipt);
    Metadata metadata = pending->payloadMetadata;
    metadata["restoreDelayMs"] = "3000";
    if (skipped) {
      metadata["clipboardRestoreResult"] = "skippedClipboardChanged";
      log("clipboard", LogLevel::debug, "clipboard.restore.janitor.skipped",
          "Janitor restore skipped; clipboard already moved on", metadata);
    } else {
      metadata["clipboardRestoreResult"] = "restored";
      metadata["clipboardDisposition"] = "restoredDelayed";
      log("clipboard", LogLevel::warning, "clipboard.restore.janitor.restored",
          "Janitor restored the clipboard; no primary restore path ran", metadata);
    }
  });
}

bool TextPaster::postCommandV(std::optional<AppCategory> appCategory,
                              const std::optional<std::string>& appBundleID) {
  if (secureInputEvaluator_(appCategory, appBundleID).isBlocked) return false;
  return desktop_.keystrokes.postPaste(appCategory);
}

VerificationResult TextPaster::verifyClipboardPaste(std::string_view text,
                                                    const std::optional<PasteTarget>& snapshot) {
  std::optional<AppCategory> category = snapshot ? snapshot->appCategory : std::nullopt;
  std::optional<std::string> bundleID = snapshot ? snapshot->appBundleID : std::nullopt;
  if (evaluateWithTarget(category, bundleID, snapshot).isBlocked) {
    return {VerificationStatus::unavailable, std::nullopt,
            verificationMetadata(VerificationStatus::unavailable, "secure_input_blocked", false)};
  }
  if (!snapshot || !snapshot->element) {
    return {VerificationStatus::unavailable, std::nullopt,
            verificationMetadata(VerificationStatus::unavailable, "no_snapshot", false)};
  }
  std::optional<std::string> expected;
  if (snapshot->value && snapshot->selectedRange) {
    expected = replacingRange(*snapshot->value, snapshot->selectedRange->location,
                              snapshot->selectedRange->length, text);
  }
  if (!expected) {
    return {VerificationStatus::unavailable, snapshot,
            verificationMetadata(VerificationStatus::unavailable, "snapshot_unverifiable", true)};
  }
  static constexpr const char* kBuckets[] = {"0_10ms", "10_35ms", "gte_35ms"};
  static constexpr std::chrono::microseconds kWaits[] = {std::chrono::microseconds(10'000),
                                                         std::chrono::microseconds(25'000)};
  for (int attempt = 1;; ++attempt) {
    auto finish = [&](VerificationStatus status, std::string_view reason, bool stable,
                      std::optional<PasteTarget> current, Metadata extra = {}) {
      Metadata metadata = verificationMetadata(status, reason, stable);
      mergeMetadata(metadata, extra);
      metadata["verificationAttempts"] = std::to_string(attempt);
      metadata["verificationLatencyBucket"] = kBuckets[attempt - 1];
      return VerificationResult{status, std::move(current), std::move(metadata)};
    };
    std::optional<PasteTarget> current;
    if (!secureInputEvaluator_(std::nullopt, std::nullopt).isBlocked) {
      current = readFocusedTarget(std::nullopt, std::nullopt);
    }
    if (!current) return finish(VerificationStatus::targetChanged, "focus_lost", false, std::nullopt);
    if (current->pid != snapshot->pid ||
        !desktop_.accessibility.sameElement(current->element, snapshot->element)) {
      return finish(VerificationStatus::targetChanged, "focused_element_changed", false, current);
    }
    if (current->value == expected) {
      return finish(VerificationStatus::verified, "expected_value_observed", true, current);
    }
    if (attempt == 3) {
      Metadata lengths{{"expectedValueLength", lengthText(*expected)}};
      if (!current->value)
        return finish(VerificationStatus::unavailable, "readback_unavailable", true, current);
      lengths["currentValueLength"] = lengthText(*current->value);
      if (current->value == snapshot->value) {
        return finish(VerificationStatus::failed, "field_value_mismatch", true, current, lengths);
      }
      lengths["beforeValueLength"] = lengthText(*snapshot->value);
      return finish(VerificationStatus::changedMismatch, "field_value_changed_mismatch", true, current,
                    lengths);
    }
    sleepPumpingMainRunLoop(kWaits[attempt - 1]);
  }
}

}  // namespace tavrin::insertion
