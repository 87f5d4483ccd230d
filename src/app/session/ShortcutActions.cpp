// What a shortcut event means for the capture: the shortcuts post the listener's reports to
// the main executor and hand them here, and each handler decides between starting (through
// the start gates, in their fixed order), stopping, deferring the stop, promoting, cancelling
// or doing nothing.
#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/ask/Ask.h"
#include "app/audio/AudioInput.h"
#include "app/diagnostics/Diagnostics.h"
#include "app/formatting/Formatting.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/SessionFormat.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/speech/SpeechModel.h"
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

void AppState::handleHotkeyAction(HotkeyAction action, bool promotionHeld, bool cloudPreflightDone) {
  if (action == HotkeyAction::command &&
      (!ask().commandModeEnabled.get() || ask().assistantTurnFollowUpState.get()))
    return;
  const bool recording = captureSession().state.get() == State::recording;
  if (action == HotkeyAction::handsFree && recording &&
      captureSession().recordingMode == RecordingMode::ptt) {
    promotePushToTalkToToggle("PTT promoted to toggle mode by hands-free shortcut");
    return;
  }
  if (recording && captureSession().recordingMode == RecordingMode::toggle) {
    if (captureSession().engineStartInFlight ||
        captureSession().recordingStartupState == RecordingStartupState::arming) {
      logInfo("recording.toggle_stop_ignored_startup", "Ignoring toggle stop request during startup", "app",
              {{"action", actionName(action)},
               {"engineStartInFlight", fmt::flag(captureSession().engineStartInFlight)},
               {"startupState", captureSession().recordingStartupState == RecordingStartupState::arming
                                    ? "arming"
                                    : "inactive"}});
      return;
    }
    if (action == HotkeyAction::dictate && captureSession().recordingStartedAt) {
      const double elapsed = fmt::seconds(main_.clock().now() - *captureSession().recordingStartedAt);
      if (elapsed < 0.2) {
        logInfo("recording.toggle_stop_cooldown", "Ignoring toggle stop within cooldown", "app",
                {{"elapsed", fmt::fixed("%.0fms", elapsed * 1000.0)}});
        return;
      }
    }
    captureSession().stopRecordingAndTranscribe(std::nullopt);
    return;
  }
  account().scheduleBackgroundRefreshIfNeeded("hotkey_down");
  pillPresenter_->placePillWindow(true);
  const bool promote = promotionHeld || consumeLinkedHandsFreePromotion(action);
  const auto failure = sessionNeighbours->recordingGateFailure(*this, action);
  if (!failure) {
    if (action == HotkeyAction::command && !cloudPreflightDone && !account().hasFreshCloudSession()) {
      runCloudPreflight(action, promote);
      return;
    }
  } else {
    const bool curable =
        *failure == RecordingGateFailure::signInRequired || *failure == RecordingGateFailure::sessionExpired;
    if (action == HotkeyAction::command && curable && !cloudPreflightDone && account().tavrinAppConfig() &&
        account().tavrinAPIClient() && networkReachabilityMonitor_->isReachable()) {
      runCloudPreflight(action, promote);
      return;
    }
    if (action == HotkeyAction::command && !account().tavrinAppConfig()) {
      // Said at the release, once the press is known to be an Ask and not AltGr typing.
      ask().askAccountServiceExplanationOwed = true;
      return;
    }
    pillPresenter_->presentPillError(pillErrorForRecordingGateFailure(*failure));
    return;
  }
  if (captureSession().state.get() == State::loading) {
    logInfo("startup.not_ready_press", "Rejected hotkey press while startup gates are incomplete", "app",
            {{"action", actionName(action)},
             {"reason", "speechModelWarmup"},
             {"modelStatus", speechModel().speechModelStatusSummary()},
             {"audioPreflightStatus", preflightStatusName(audioPreflightStatus.get())}});
    pillPresenter_->setPillFeedback(TransientPillState::Value(StartupBlockReason::speechModelWarmup),
                                    TransientPillState::kStartupBlocked);
    return;
  }
  if (captureSession().state.get() != State::ready || captureSession().recordingMode != RecordingMode::none)
    return;
  const auto provider = formatting_->llmProviderStore().activeProvider();
  if ((!provider || *provider != formatting::LLMProvider::managedLocal) &&
      formatting_->isManagedLocalRuntimeActive())
    formatting_->stopManagedLocalDaemon("cloud_capture_start");
  if (audioInput_->audioNeedsReset) {
    audioInput_->performAudioReset(AudioResetReason::manualRetry, false);
    logInfo("audio.wake.preflight", "Refreshed audio devices after wake", "audio");
  }
  if (blockForMicrophonePermission()) {
    refreshReadinessState();
    return;
  }
  const bool isCommandMode = action == HotkeyAction::command;
  RecordingMode mode = RecordingMode::ptt;
  if (action == HotkeyAction::handsFree) {
    mode = RecordingMode::toggle;
  } else if (action == HotkeyAction::dictate && promote &&
             shortcuts_->handsFreeMode.get() == shortcuts::HandsFreeShortcutMode::linked &&
             shortcuts_->shortcutBinding.get().kind.isModifierOnly()) {
    mode = RecordingMode::toggle;
  }
  captureSession().dictationPasteTarget.reset();
  ask().assistantTextReviewPasteTarget.reset();
  if (isCommandMode && ask().assistantTurnAnswerState.get()) {
    startAssistantFollowUpCapture(action);
    return;
  }
  // A new Ask with no card on screen is no follow-up: a session left from an earlier one
  // must not become its context.
  if (isCommandMode) ask().clearLeftoverAskSession();
  startCaptureWithPressContext(action, mode);
}

void AppState::handleHotkeyRelease(HotkeyAction action) {
  if (action == HotkeyAction::command && ask().askAccountServiceExplanationOwed) {
    ask().explainAskNeedsAccountService();
    return;
  }
  if (captureSession().pendingLinkedHandsFreePromotionAction == action)
    captureSession().pendingLinkedHandsFreePromotionAction.reset();
  if (captureSession().pendingTavrinCapturePreflightAction == action) {
    cancelPendingCapturePreflight(std::nullopt);
    logInfo("recording.cloud_preflight.cancelled",
            "Cancelled pending cloud-dependent capture preflight after PTT release", "app",
            {{"action", actionName(action)}});
    return;
  }
  if (captureSession().state.get() != State::recording ||
      captureSession().recordingMode != RecordingMode::ptt)
    return;
  if (!captureSession().engineStartInFlight &&
      captureSession().recordingStartupState != RecordingStartupState::arming) {
    captureSession().stopRecordingAndTranscribe(std::nullopt);
    return;
  }
  captureSession().deferredStop = true;
  if (captureSession().recordingStartupState == RecordingStartupState::arming &&
      !captureSession().engineStartInFlight) {
    logInfo("recording.cold_start_deferred_stop", "PTT released during cold-start arming — deferring stop",
            "app");
  } else {
    logInfo("recording.deferred_stop", "PTT released during engine start — deferring stop", "app");
  }
}

void AppState::handleHotkeyCancel(HotkeyAction action) {
  if (action == HotkeyAction::command) ask().askAccountServiceExplanationOwed = false;
  if (captureSession().pendingLinkedHandsFreePromotionAction == action)
    captureSession().pendingLinkedHandsFreePromotionAction.reset();
  if (captureSession().pendingTavrinCapturePreflightAction == action) {
    cancelPendingCapturePreflight(std::nullopt);
    return;
  }
  const bool ownCapture =
      captureSession().activeCaptureIntent && captureSession().activeCaptureIntent->action == action;
  if (ownCapture && captureSession().state.get() == State::recording &&
      captureSession().recordingMode == RecordingMode::ptt) {
    logInfo("recording.cancelled_by_another_key", "Another key came while the Ask key was held; not an Ask",
            "app", {{"action", actionName(action)}});
    cancelRecording();
  }
}

bool AppState::consumeLinkedHandsFreePromotion(HotkeyAction action) {
  if (action != HotkeyAction::dictate || captureSession().pendingLinkedHandsFreePromotionAction != action)
    return false;
  captureSession().pendingLinkedHandsFreePromotionAction.reset();
  return true;
}

void AppState::handlePromotionKeyDown(HotkeyAction action) {
  if (action != HotkeyAction::dictate ||
      shortcuts_->handsFreeMode.get() != shortcuts::HandsFreeShortcutMode::linked ||
      !shortcuts_->shortcutBinding.get().kind.isModifierOnly())
    return;
  if (captureSession().state.get() == State::recording &&
      captureSession().recordingMode == RecordingMode::ptt) {
    promotePushToTalkToToggle("PTT promoted to toggle mode mid-flight");
  } else if (captureSession().state.get() == State::ready &&
             captureSession().recordingMode == RecordingMode::none) {
    captureSession().pendingLinkedHandsFreePromotionAction = action;
  }
}

void AppState::dismissPillErrorOrCancel() {
  if (pillPresenter_->pillErrorState().get()) {
    if (pillPresenter_->pillHasKeyboard()) pillPresenter_->dismissPillError();
    return;
  }
  if (captureSession().state.get() == State::recording) {
    cancelRecording();
    return;
  }
  // An answer card that holds the keyboard closes as its close button closes it, its stream
  // ended; an Escape meant for another window leaves it.
  if (ask().assistantTurnAnswerState.get() && pillPresenter_->pillHasKeyboard())
    ask().dismissAssistantAnswer();
}

void AppState::handleReviewConfirm() {
  const bool pillFocused = pillPresenter_->pillHasKeyboard();
  if (const auto card = pillPresenter_->pillErrorState().get(); card && card->primaryAction && pillFocused) {
    performPillErrorAction();
    return;
  }
  const auto answer = ask().assistantTurnAnswerState.get();
  if (!answer || !pillFocused) return;
  if (answer->messages.empty()) {
    ask().confirmAskDraft(std::nullopt, std::nullopt);
    return;
  }
  // The exchange the card shows, else the newest.
  const auto* message = &answer->messages.back();
  if (const auto viewed = ask().assistantTurnAnswerViewedMessageID.get())
    for (const auto& candidate : answer->messages)
      if (candidate.id == *viewed) message = &candidate;
  if (message->kind == backend::TavrinAskDraftKind::answer) {
    ask().dismissAssistantAnswer();
  } else {
    ask().confirmAskDraft(message->id, std::nullopt);
  }
}

void AppState::handleReviewKey(ReviewKey key, ReviewKeySource source) {
  if (!reviewKeyGate_.admit(key, source, main_.clock().monotonicNow())) return;
  if (key == ReviewKey::confirm)
    handleReviewConfirm();
  else
    dismissPillErrorOrCancel();
}

void AppState::handleTapTimeoutRecovery(HotkeyAction action) {
  if (captureSession().state.get() != State::recording ||
      captureSession().recordingMode != RecordingMode::ptt)
    return;
  logWarning("recording.tap_timeout_stop", "Stopping stuck PTT recording after event tap timeout", "app",
             {{"action", actionName(action)}});
  handleHotkeyRelease(action);
}

void AppState::handleStallWatchdogRecovery() {
  const auto current = captureSession().state.get();
  if (current == State::recording) {
    log(foundation::DiagnosticLog::Level::error, "recording.stall_watchdog_stop",
        "Main-thread stall interrupted recording; stopping and transcribing captured audio", "app",
        {{"state", std::string(diagnostics_->stateDiagnosticName())},
         {"mode", fmt::recordingModeName(captureSession().recordingMode)},
         {"isPTT", fmt::flag(captureSession().isPTTRecording.get())},
         {"isCommandMode", fmt::flag(captureSession().isCommandModeRecording)},
         {"recoveryAction", "stop_and_transcribe"},
         {"visibleWindows", diagnostics_->visibleWindowsDescription()}});
    captureSession().stopRecordingAndTranscribe("main_thread_stall");
  } else if (current == State::transcribing) {
    log(foundation::DiagnosticLog::Level::error, "transcription.stall_watchdog_recovered",
        "Main-thread stall recovered during transcription; keeping transcription active", "app",
        {{"state", std::string(diagnostics_->stateDiagnosticName())},
         {"isCommandMode", fmt::flag(captureSession().isCommandModeRecording)},
         {"recoveryAction", "keep_transcribing"},
         {"visibleWindows", diagnostics_->visibleWindowsDescription()}});
  }
}

}  // namespace tavrin::app
