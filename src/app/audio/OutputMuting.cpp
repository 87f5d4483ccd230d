// Muting the desktop's other audio while a capture records: the reaction to the setting,
// the mute at a recording's start and its restore at the end, and the log entry of every
// muting result. Main executor.
#include "app/audio/AudioInput.h"

namespace tavrin::app {

namespace {

// The ordinary outcomes when nothing was muted, nothing needed recovery or muting is off.
bool isQuietSkip(const audio::SystemAudioMutingResult& result) {
  return result.kind == audio::SystemAudioMutingResult::Kind::skipped &&
         (result.reason == "not_active" || result.reason == "no_recovery" || result.reason == "disabled");
}

}  // namespace

void AudioInput::applyMuteOtherAudioSetting() {
  const auto attempt = neighbours_->recordingAttemptID();
  if (muteOtherAudioWhileRecording.get()) {
    if (neighbours_->isRecording() && attempt) beginSystemOutputMuting(*attempt, "setting_enabled");
    return;
  }
  logSystemOutputMutingResult(systemAudioMuter_->restoreActiveMute(), "end", "setting_disabled", attempt);
}

void AudioInput::beginSystemOutputMuting(const foundation::Uuid& attempt, std::string_view reason) {
  if (!muteOtherAudioWhileRecording.get()) return;
  logSystemOutputMutingResult(systemAudioMuter_->muteDefaultOutput(attempt), "begin", reason, attempt);
}

void AudioInput::endSystemOutputMuting(const foundation::Uuid& attempt, std::string_view reason) {
  logSystemOutputMutingResult(systemAudioMuter_->restore(attempt), "end", reason, attempt);
}

void AudioInput::logSystemOutputMutingResult(const audio::SystemAudioMutingResult& result,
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
      log_.info("audio.output_muting.started", "Temporarily muted system output for recording",
                kInputLogCategory, metadata);
      return;
    case Kind::restored:
      metadata["device"] = result.deviceName.value_or("");
      metadata["restoredControlCount"] = std::to_string(result.restoredControlCount);
      log_.info("audio.output_muting.restored", "Restored system output after recording", kInputLogCategory,
                metadata);
      return;
    case Kind::skipped:
      metadata["skipReason"] = result.reason;
      if (result.deviceName) metadata["device"] = *result.deviceName;
      log_.info("audio.output_muting.skipped", "System output muting was not needed or unavailable",
                kInputLogCategory, metadata);
      return;
    case Kind::failed:
      metadata["failureReason"] = result.reason;
      log_.warning("audio.output_muting.failed",
                   "System output muting or restoration failed; recording continued", kInputLogCategory,
                   metadata);
      return;
  }
}

}  // namespace tavrin::app
