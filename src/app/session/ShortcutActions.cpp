// What a shortcut event means for the capture: the shortcuts post the listener's reports to
// the main executor and hand them here, and each handler decides between starting (through
// the start gates, in their fixed order), stopping, deferring the stop, promoting, cancelling
// or doing nothing.
#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/ask/Ask.h"
#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "app/reachability/NetworkReachabilityMonitoring.h"
#include "app/session/CaptureSession.h"
#include "app/session/SessionFormat.h"
#include "app/session/ShortcutPress.h"
#include "app/shortcuts/Shortcuts.h"
#include "foundation/JsonEnum.h"

namespace tavrin::app {

namespace {

namespace fmt = session_format;
using shortcuts::HotkeyAction;

std::string actionName(HotkeyAction action) { return std::string(foundation::wireValue(action)); }

std::string preflightStatusName(AudioPreflightStatus status) {
  switch (status) {
    case AudioPreflightStatus::idle:
      return "idle";
    case AudioPreflightStatus::warming:
      return "warming";
    case AudioPreflightStatus::ready:
      return "ready";
    case AudioPreflightStatus::failed:
      return "failed";
  }
  return "idle";
}

}  // namespace

void ShortcutPress::handleHotkeyAction(HotkeyAction action, bool promotionHeld, bool cloudPreflightDone,
                                       bool tapped) {
  const bool recording = session_.state().get() == State::recording;
  // Another Ask press leaves an Ask follow-up alone; a tap ends the hands-free one it started.
  const bool tapEndsCapture = tapped && recording && session_.recordingMode() == RecordingMode::toggle;
  if (action == HotkeyAction::command && !tapEndsCapture &&
      (!ask_.commandModeEnabled().get() || ask_.assistantTurnFollowUpState().get()))
    return;
  if (action == HotkeyAction::handsFree && recording && session_.recordingMode() == RecordingMode::ptt) {
    promotePushToTalkToToggle("PTT promoted to toggle mode by hands-free shortcut");
    return;
  }
  if (recording && session_.recordingMode() == RecordingMode::toggle) {
    if (session_.progress().engineStartInFlight ||
        session_.recordingStartupState() == RecordingStartupState::arming) {
      // Two taps are two deliberate presses, however quick: the second one ends the capture
      // once it runs, as a release does a held press's.
      if (tapped) {
        session_.deferStopUntilStarted();
        log_.info("recording.toggle_stop_deferred", "Tap during capture startup — deferring stop", "app",
                  {{"action", actionName(action)}});
        return;
      }
      log_.info(
          "recording.toggle_stop_ignored_startup", "Ignoring toggle stop request during startup", "app",
          {{"action", actionName(action)},
           {"engineStartInFlight", fmt::flag(session_.progress().engineStartInFlight)},
           {"startupState",
            session_.recordingStartupState() == RecordingStartupState::arming ? "arming" : "inactive"}});
      return;
    }
    if (action == HotkeyAction::dictate && session_.progress().recordingStartedAt) {
      const double elapsed = fmt::seconds(main_.clock().now() - *session_.progress().recordingStartedAt);
      if (elapsed < 0.2) {
        log_.info("recording.toggle_stop_cooldown", "Ignoring toggle stop within cooldown", "app",
                  {{"elapsed", fmt::fixed("%.0fms", elapsed * 1000.0)}});
        return;
      }
    }
    session_.stopRecordingAndTranscribe(std::nullopt);
    return;
  }
  account_.scheduleBackgroundRefreshIfNeeded("hotkey_down");
  pillPresenter_.placePillWindow(true);
  const bool promote = promotionHeld || consumeLinkedHandsFreePromotion(action);
  const auto failure = neighbours_.recordingGateFailure(action);
  if (!failure) {
    if (action == HotkeyAction::command && !cloudPreflightDone && !account_.hasFreshCloudSession()) {
      runCloudPreflight(action, promote, tapped);
      return;
    }
  } else {
    const bool curable =
        *failure == RecordingGateFailure::signInRequired || *failure == RecordingGateFailure::sessionExpired;
    if (action == HotkeyAction::command && curable && !cloudPreflightDone && account_.tavrinAppConfig() &&
        account_.tavrinAPIClient() && reachability_->isReachable()) {
      runCloudPreflight(action, promote, tapped);
      return;
    }
    if (action == HotkeyAction::command && !account_.tavrinAppConfig()) {
      // Said at the release, once the press is known to be an Ask and not AltGr typing.
      ask_.oweAccountServiceExplanation();
      return;
    }
    pillPresenter_.presentPillError(pillErrorForRecordingGateFailure(*failure));
    return;
  }
  if (session_.state().get() == State::loading) {
    log_.info("startup.not_ready_press", "Rejected hotkey press while startup gates are incomplete", "app",
              {{"action", actionName(action)},
               {"reason", "speechModelWarmup"},
               {"modelStatus", neighbours_.speechModelStatusSummary()},
               {"audioPreflightStatus", preflightStatusName(neighbours_.audioPreflightStatus())}});
    pillPresenter_.setPillFeedback(TransientPillState::Value(StartupBlockReason::speechModelWarmup),
                                   TransientPillState::kStartupBlocked);
    return;
  }
  if (session_.state().get() != State::ready || session_.recordingMode() != RecordingMode::none) return;
  neighbours_.stopManagedLocalFormatterUnlessActive("cloud_capture_start");
  if (audioInput_.audioNeedsReset) {
    audioInput_.performAudioReset(AudioResetReason::manualRetry, false);
    log_.info("audio.wake.preflight", "Refreshed audio devices after wake", "audio");
  }
  if (session_.blockForMicrophonePermission()) {
    neighbours_.refreshReadinessState();
    return;
  }
  const bool isCommandMode = action == HotkeyAction::command;
  RecordingMode mode = RecordingMode::ptt;
  if (action == HotkeyAction::handsFree || tapped) {
    mode = RecordingMode::toggle;
  } else if (action == HotkeyAction::dictate && promote &&
             neighbours_.handsFreeLinkedToModifierOnlyShortcut()) {
    mode = RecordingMode::toggle;
  }
  session_.setDictationPasteTarget(std::nullopt);
  ask_.clearReviewPasteTarget();
  if (isCommandMode && ask_.assistantTurnAnswerState().get()) {
    startAssistantFollowUpCapture(action, mode);
    return;
  }
  // A new Ask with no card on screen is no follow-up: a session left from an earlier one
  // must not become its context.
  if (isCommandMode) ask_.clearLeftoverAskSession();
  startCaptureWithPressContext(action, mode);
}

void ShortcutPress::handleHotkeyRelease(HotkeyAction action) {
  if (action == HotkeyAction::command && ask_.askAccountServiceExplanationOwed()) {
    ask_.explainAskNeedsAccountService();
    return;
  }
  if (pendingLinkedHandsFreePromotionAction == action) pendingLinkedHandsFreePromotionAction.reset();
  if (pendingTavrinCapturePreflightAction == action) {
    cancelPendingCapturePreflight(std::nullopt);
    log_.info("recording.cloud_preflight.cancelled",
              "Cancelled pending cloud-dependent capture preflight after PTT release", "app",
              {{"action", actionName(action)}});
    return;
  }
  if (session_.state().get() != State::recording || session_.recordingMode() != RecordingMode::ptt) return;
  if (!session_.progress().engineStartInFlight &&
      session_.recordingStartupState() != RecordingStartupState::arming) {
    session_.stopRecordingAndTranscribe(std::nullopt);
    return;
  }
  session_.deferStopUntilStarted();
  if (session_.recordingStartupState() == RecordingStartupState::arming &&
      !session_.progress().engineStartInFlight) {
    log_.info("recording.cold_start_deferred_stop", "PTT released during cold-start arming — deferring stop",
              "app");
  } else {
    log_.info("recording.deferred_stop", "PTT released during engine start — deferring stop", "app");
  }
}

void ShortcutPress::handleHotkeyTap(HotkeyAction action) {
  // The next tap while the account preflight of the first one runs ends it, as a release ends
  // a held press's.
  if (pendingTavrinCapturePreflightAction == action) {
    handleHotkeyRelease(action);
    return;
  }
  handleHotkeyAction(action, false, false, true);
  // The tap's release came with it: what an Ask key's release says is said now.
  if (action == HotkeyAction::command && ask_.askAccountServiceExplanationOwed())
    ask_.explainAskNeedsAccountService();
}

void ShortcutPress::handleHotkeyCancel(HotkeyAction action) {
  if (action == HotkeyAction::command) ask_.withdrawAccountServiceExplanation();
  if (pendingLinkedHandsFreePromotionAction == action) pendingLinkedHandsFreePromotionAction.reset();
  if (pendingTavrinCapturePreflightAction == action) {
    cancelPendingCapturePreflight(std::nullopt);
    return;
  }
  const bool ownCapture = session_.activeCaptureIntent() && session_.activeCaptureIntent()->action == action;
  if (ownCapture && session_.state().get() == State::recording &&
      session_.recordingMode() == RecordingMode::ptt) {
    log_.info("recording.cancelled_by_another_key", "Another key came while the Ask key was held; not an Ask",
              "app", {{"action", actionName(action)}});
    session_.cancelRecording();
  }
}

bool ShortcutPress::consumeLinkedHandsFreePromotion(HotkeyAction action) {
  if (action != HotkeyAction::dictate || pendingLinkedHandsFreePromotionAction != action) return false;
  pendingLinkedHandsFreePromotionAction.reset();
  return true;
}

void ShortcutPress::handlePromotionKeyDown(HotkeyAction action) {
  if (action != HotkeyAction::dictate || !neighbours_.handsFreeLinkedToModifierOnlyShortcut()) return;
  if (session_.state().get() == State::recording && session_.recordingMode() == RecordingMode::ptt) {
    promotePushToTalkToToggle("PTT promoted to toggle mode mid-flight");
  } else if (session_.state().get() == State::ready && session_.recordingMode() == RecordingMode::none) {
    pendingLinkedHandsFreePromotionAction = action;
  }
}

void ShortcutPress::dismissPillErrorOrCancel() {
  if (pillPresenter_.pillErrorState().get()) {
    if (pillPresenter_.pillHasKeyboard()) pillPresenter_.dismissPillError();
    return;
  }
  if (session_.state().get() == State::recording) {
    session_.cancelRecording();
    return;
  }
  // An answer card that holds the keyboard closes as its close button closes it, its stream
  // ended; an Escape meant for another window leaves it.
  if (ask_.assistantTurnAnswerState().get() && pillPresenter_.pillHasKeyboard())
    ask_.dismissAssistantAnswer();
}

void ShortcutPress::handleReviewConfirm() {
  const bool pillFocused = pillPresenter_.pillHasKeyboard();
  if (const auto card = pillPresenter_.pillErrorState().get(); card && card->primaryAction && pillFocused) {
    neighbours_.performPillErrorAction();
    return;
  }
  const auto answer = ask_.assistantTurnAnswerState().get();
  if (!answer || !pillFocused) return;
  if (answer->messages.empty()) {
    ask_.confirmAskDraft(std::nullopt, std::nullopt);
    return;
  }
  // The exchange the card shows, else the newest.
  const auto* message = &answer->messages.back();
  if (const auto viewed = ask_.assistantTurnAnswerViewedMessageID().get())
    for (const auto& candidate : answer->messages)
      if (candidate.id == *viewed) message = &candidate;
  if (message->kind == backend::TavrinAskDraftKind::answer) {
    ask_.dismissAssistantAnswer();
  } else {
    ask_.confirmAskDraft(message->id, std::nullopt);
  }
}

void ShortcutPress::handleReviewKey(ReviewKey key, ReviewKeySource source) {
  if (!reviewKeyGate_.admit(key, source, main_.clock().monotonicNow())) return;
  if (key == ReviewKey::confirm)
    handleReviewConfirm();
  else
    dismissPillErrorOrCancel();
}

void ShortcutPress::handleTapTimeoutRecovery(HotkeyAction action) {
  if (session_.state().get() != State::recording || session_.recordingMode() != RecordingMode::ptt) return;
  log_.warning("recording.tap_timeout_stop", "Stopping stuck PTT recording after X11 key listener timeout",
               "app", {{"action", actionName(action)}});
  handleHotkeyRelease(action);
}

void ShortcutPress::handleStallWatchdogRecovery() {
  const auto current = session_.state().get();
  if (current == State::recording) {
    log_.error("recording.stall_watchdog_stop",
               "Main-thread stall interrupted recording; stopping and transcribing captured audio", "app",
               {{"state", neighbours_.stateDiagnosticName()},
                {"mode", fmt::recordingModeName(session_.recordingMode())},
                {"isPTT", fmt::flag(session_.isPTTRecording().get())},
                {"isCommandMode", fmt::flag(session_.progress().isCommandModeRecording)},
                {"recoveryAction", "stop_and_transcribe"},
                {"visibleWindows", neighbours_.visibleWindowsDescription()}});
    session_.stopRecordingAndTranscribe("main_thread_stall");
  } else if (current == State::transcribing) {
    log_.error("transcription.stall_watchdog_recovered",
               "Main-thread stall recovered during transcription; keeping transcription active", "app",
               {{"state", neighbours_.stateDiagnosticName()},
                {"isCommandMode", fmt::flag(session_.progress().isCommandModeRecording)},
                {"recoveryAction", "keep_transcribing"},
                {"visibleWindows", neighbours_.visibleWindowsDescription()}});
  }
}

}  // namespace tavrin::app
