// After the system slept, the displays slept or the session was locked, the key listener may
// be found disabled and the microphone list stale. These observers and a 60 s heartbeat re-arm
// the listener, look after the audio input and refresh what went stale. Main executor; every report from
// elsewhere is handed to it first.
#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/audio/AudioInput.h"
#include "app/session/CaptureSession.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/speech/SpeechModel.h"
#include "runtime/PostWhileAlive.h"

namespace tavrin::app {

namespace {

using TapRecoveryResult = shortcuts::HotkeyManager::TapRecoveryResult;

constexpr auto kWakeWarmupDelay = std::chrono::seconds(3);
constexpr double kReadinessHeartbeatSeconds = 60.0;

std::string_view tapRecoveryName(TapRecoveryResult result) {
  switch (result) {
    case TapRecoveryResult::alreadyEnabled:
      return "alreadyEnabled";
    case TapRecoveryResult::reEnabled:
      return "reEnabled";
    case TapRecoveryResult::suppressed:
      return "suppressed";
    case TapRecoveryResult::tapMissing:
      return "tapMissing";
  }
  return "tapMissing";
}

}  // namespace

void AppState::installSystemObservers() {
  if (!systemPowerEvents_) return;
  auto weak = weak_from_this();
  if (!wakeObserver)
    wakeObserver = systemPowerEvents_->observeDidWake(
        runtime::postWhileAlive(main_, weak, &AppState::handleSystemDidWake));
  if (!willSleepObserver)
    willSleepObserver =
        systemPowerEvents_->observeWillSleep([&main = main_, weak](std::function<void()> handled) {
          main.post([weak, handled = std::move(handled)] {
            if (auto self = weak.lock()) self->handleSystemWillSleep();
            // The system sleeps only once the capture was handled (a salvage's backup written).
            handled();
          });
        });
  if (!screenWakeObserver)
    screenWakeObserver = systemPowerEvents_->observeScreensDidWake(
        runtime::postWhileAlive(main_, weak, &AppState::handleScreensDidWake));
  if (!screenUnlockObserver)
    screenUnlockObserver = systemPowerEvents_->observeScreenUnlocked(
        runtime::postWhileAlive(main_, weak, &AppState::handleScreenUnlocked));
}

void AppState::startReadinessHeartbeat() {
  scheduleRepeatingTimer(readinessHeartbeatTimer, &AppState::runReadinessHeartbeat,
                         kReadinessHeartbeatSeconds);
}

void AppState::scheduleRepeatingTimer(std::optional<runtime::Timer>& field,
                                      std::function<void(AppState&)> action, double intervalSeconds) {
  if (field) field->invalidate();
  const auto interval =
      std::chrono::duration_cast<runtime::Duration>(std::chrono::duration<double>(intervalSeconds));
  field = main_.scheduleRepeating(interval,
                                  [weak = weak_from_this(), action = std::move(action)](runtime::Timer&) {
                                    if (auto self = weak.lock()) action(*self);
                                  });
}

AppState::TapRecoveryResult AppState::rearmHotkeyTap() {
  const auto result = shortcuts_->hotkeyManager().reenableTapAfterDisable();
  switch (result) {
    case TapRecoveryResult::alreadyEnabled:
    case TapRecoveryResult::reEnabled:
      hotkeyActive = true;
      break;
    case TapRecoveryResult::suppressed:
      hotkeyActive = false;
      break;
    case TapRecoveryResult::tapMissing:
      startHotkeyListener();
      break;
  }
  refreshReadinessState();
  return result;
}

void AppState::handleSystemDidWake() {
  logInfo("audio.wake.detected", "System woke from sleep", "audio");
  rearmHotkeyTap();
  handleAudioLifecycleEvent(AudioResetReason::wake);
  account().scheduleBackgroundRefreshIfNeeded("system_wake");
  speechModel_->scheduleBackgroundModelWarmup("system_wake", kWakeWarmupDelay);
}

void AppState::handleSystemWillSleep() {
  logInfo("audio.sleep.detected", "System will sleep", "audio");
  handleAudioLifecycleEvent(AudioResetReason::willSleep);
}

namespace {

// The displays woke or the session unlocked: the listener may have been disabled meanwhile.
void rearmAfterDisplayMoment(AppState& self, std::string_view eventCode, std::string_view message,
                             std::string_view reason) {
  const auto result = self.rearmHotkeyTap();
  self.logInfo(eventCode, message, "hotkey", {{"tapRecovery", std::string(tapRecoveryName(result))}});
  self.account().scheduleBackgroundRefreshIfNeeded(reason);
  self.speechModel().scheduleBackgroundModelWarmup(reason, kWakeWarmupDelay);
}

}  // namespace

void AppState::handleScreensDidWake() {
  rearmAfterDisplayMoment(*this, "hotkey.display_wake", "Display woke — re-armed event tap", "display_wake");
}

void AppState::handleScreenUnlocked() {
  rearmAfterDisplayMoment(*this, "hotkey.screen_unlock", "Screen unlocked — re-armed event tap",
                          "screen_unlock");
}

void AppState::runReadinessHeartbeat() {
  if (captureSession().recordingMode != RecordingMode::none || captureSession().state.get() != State::ready)
    return;
  switch (rearmHotkeyTap()) {
    case TapRecoveryResult::reEnabled:
      logWarning("hotkey.heartbeat.tap_recovered", "Heartbeat re-enabled disabled event tap", "hotkey");
      break;
    case TapRecoveryResult::tapMissing:
      if (hotkeyActive)
        logWarning("hotkey.heartbeat.tap_reinstalled", "Heartbeat reinstalled missing event tap", "hotkey");
      else
        logWarning("hotkey.heartbeat.tap_reinstall_failed",
                   "Heartbeat found missing event tap — reinstall failed", "hotkey");
      break;
    default:
      break;
  }
  audioInput_->refreshInputDevices();
  account().scheduleBackgroundRefreshIfNeeded("readiness_heartbeat");
  if (!audioInput_->activeInputDeviceID.get()) {
    audioNeedsReset = true;
    logWarning("audio.heartbeat.stale_input",
               "Readiness heartbeat found no active input device; scheduling reset", "audio");
  }
}

}  // namespace tavrin::app
