// The app state's side of audio events and output muting: one decision for every wake,
// sleep, device or engine change (defer, salvage or reset), the engine-change hand-over
// from the recorder's thread, the reaction to the muting setting and the log entry of
// every muting result. Main executor, except where a member says otherwise.
#include "app/AppState.h"
#include "foundation/JsonEnum.h"

namespace tavrin::app {

namespace {

constexpr std::string_view kAudioCategory = "audio";

std::string reasonText(AppState::AudioResetReason reason) {
  return std::string(foundation::wireValue(reason));
}

// The ordinary outcomes when nothing was muted, nothing needed recovery or muting is off.
bool isQuietSkip(const audio::SystemAudioMutingResult& result) {
  return result.kind == audio::SystemAudioMutingResult::Kind::skipped &&
         (result.reason == "not_active" || result.reason == "no_recovery" || result.reason == "disabled");
}

}  // namespace

void AppState::handleAudioLifecycleEvent(AudioResetReason reason) {
  switch (state.get()) {
    case State::transcribing:
      // Never interrupt a transcription: the next capture request performs the owed reset.
      audioNeedsReset = true;
      logInfo("audio.lifecycle.defer_reset", "Audio lifecycle event deferred until transcription completes",
              kAudioCategory, {{"reason", reasonText(reason)}});
      return;
    case State::recording:
      salvageCaptureAfterAudioLifecycleEvent(reason);
      return;
    default:
      performAudioReset(reason, false);
  }
}

void AppState::handleEngineConfigurationChange() {
  main_.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->handleAudioLifecycleEvent(AudioResetReason::engineConfigChanged);
  });
}

void AppState::applyMuteOtherAudioSetting() {
  if (muteOtherAudioWhileRecording.get()) {
    if (state.get() == State::recording && recordingAttemptID)
      beginSystemOutputMuting(*recordingAttemptID, "setting_enabled");
    return;
  }
  logSystemOutputMutingResult(systemAudioMuter_->restoreActiveMute(), "end", "setting_disabled",
                              recordingAttemptID);
}

void AppState::beginSystemOutputMuting(const foundation::Uuid& attempt, std::string_view reason) {
  if (!muteOtherAudioWhileRecording.get()) return;
  logSystemOutputMutingResult(systemAudioMuter_->muteDefaultOutput(attempt), "begin", reason, attempt);
}

void AppState::logSystemOutputMutingResult(const audio::SystemAudioMutingResult& result,
                                           std::string_view phase, std::string_view reason,
                                           std::optional<foundation::Uuid> attempt) {
  if (isQuietSkip(result)) return;
  foundation::DiagnosticLog::Metadata metadata{{"phase", std::string(phase)},
                                               {"reason", std::string(reason)},
                                               {"attemptId", attempt ? attempt->uuidString() : "none"}};
  using Kind = audio::SystemAudioMutingResult::Kind;
  switch (result.kind) {
    case Kind::muted:
      metadata["device"] = result.deviceName.value_or("");
      metadata["strategy"] = result.strategy;
      logInfo("audio.output_muting.started", "Temporarily muted system output for recording", kAudioCategory,
              metadata);
      return;
    case Kind::restored:
      metadata["device"] = result.deviceName.value_or("");
      metadata["restoredControlCount"] = std::to_string(result.restoredControlCount);
      logInfo("audio.output_muting.restored", "Restored system output after recording", kAudioCategory,
              metadata);
      return;
    case Kind::skipped:
      metadata["skipReason"] = result.reason;
      if (result.deviceName) metadata["device"] = *result.deviceName;
      logInfo("audio.output_muting.skipped", "System output muting was not needed or unavailable",
              kAudioCategory, metadata);
      return;
    case Kind::failed:
      metadata["failureReason"] = result.reason;
      logWarning("audio.output_muting.failed",
                 "System output muting or restoration failed; recording continued", kAudioCategory, metadata);
      return;
  }
}

}  // namespace tavrin::app
