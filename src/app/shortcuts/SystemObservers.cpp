// After the system slept, the displays slept or the session was locked, the key listener may
// be found disabled and the microphone list stale. These observers and a 60 s heartbeat re-arm
// the listener, look after the audio input and refresh what went stale. Main executor; every report from
// elsewhere is handed to it first.
#include "app/events/RuntimeEvents.h"
#include "app/events/RuntimeEventsNeighbours.h"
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

void RuntimeEvents::installSystemObservers() {
  if (!systemPowerEvents_) return;
  if (!wakeObserver_)
    wakeObserver_ = systemPowerEvents_->observeDidWake(
        runtime::postWhileAlive(main_, self_, &RuntimeEvents::handleSystemDidWake));
  if (!willSleepObserver_)
    willSleepObserver_ =
        systemPowerEvents_->observeWillSleep([&main = main_, weak = self_](std::function<void()> handled) {
          main.post([weak, handled = std::move(handled)] {
            if (auto self = weak.lock()) self->handleSystemWillSleep();
            // The system sleeps only once the capture was handled (a salvage's backup written).
            handled();
          });
        });
  if (!screenWakeObserver_)
    screenWakeObserver_ = systemPowerEvents_->observeScreensDidWake(
        runtime::postWhileAlive(main_, self_, &RuntimeEvents::handleScreensDidWake));
  if (!screenUnlockObserver_)
    screenUnlockObserver_ = systemPowerEvents_->observeScreenUnlocked(
        runtime::postWhileAlive(main_, self_, &RuntimeEvents::handleScreenUnlocked));
}

void RuntimeEvents::startReadinessHeartbeat() {
  scheduleRepeatingTimer(readinessHeartbeatTimer_, &RuntimeEvents::runReadinessHeartbeat,
                         kReadinessHeartbeatSeconds);
}

void RuntimeEvents::scheduleRepeatingTimer(std::optional<runtime::Timer>& field,
                                           void (RuntimeEvents::*action)(), double intervalSeconds) {
  if (field) field->invalidate();
  const auto interval =
      std::chrono::duration_cast<runtime::Duration>(std::chrono::duration<double>(intervalSeconds));
  field = main_.scheduleRepeating(interval, [weak = self_, action](runtime::Timer&) {
    if (auto self = weak.lock()) ((*self).*action)();
  });
}

void RuntimeEvents::handleSystemDidWake() {
  log_.info("audio.wake.detected", "System woke from sleep", "audio");
  neighbours_.rearmHotkeyTap();
  neighbours_.handleAudioLifecycleEvent(AudioResetReason::wake);
  neighbours_.scheduleAccountRefreshIfNeeded("system_wake");
  neighbours_.scheduleModelWarmup("system_wake", kWakeWarmupDelay);
}

void RuntimeEvents::handleSystemWillSleep() {
  log_.info("audio.sleep.detected", "System will sleep", "audio");
  neighbours_.handleAudioLifecycleEvent(AudioResetReason::willSleep);
}

// The displays woke or the session unlocked: the listener may have been disabled meanwhile.
void RuntimeEvents::rearmAfterDisplayMoment(std::string_view eventCode, std::string_view message,
                                            std::string_view reason) {
  const auto result = neighbours_.rearmHotkeyTap();
  log_.info(eventCode, message, "hotkey", {{"tapRecovery", std::string(tapRecoveryName(result))}});
  neighbours_.scheduleAccountRefreshIfNeeded(reason);
  neighbours_.scheduleModelWarmup(reason, kWakeWarmupDelay);
}

void RuntimeEvents::handleScreensDidWake() {
  rearmAfterDisplayMoment("hotkey.display_wake", "Display woke — re-armed X11 key listener", "display_wake");
}

void RuntimeEvents::handleScreenUnlocked() {
  rearmAfterDisplayMoment("hotkey.screen_unlock", "Screen unlocked — re-armed X11 key listener",
                          "screen_unlock");
}

void RuntimeEvents::runReadinessHeartbeat() {
  if (!neighbours_.isReadyAndIdle()) return;
  switch (neighbours_.rearmHotkeyTap()) {
    case TapRecoveryResult::reEnabled:
      log_.warning("hotkey.heartbeat.tap_recovered", "Heartbeat re-enabled disabled X11 key listener",
                   "hotkey");
      break;
    case TapRecoveryResult::tapMissing:
      if (neighbours_.isHotkeyActive())
        log_.warning("hotkey.heartbeat.tap_reinstalled", "Heartbeat reinstalled missing X11 key listener",
                     "hotkey");
      else
        log_.warning("hotkey.heartbeat.tap_reinstall_failed",
                     "Heartbeat found missing X11 key listener — reinstall failed", "hotkey");
      break;
    default:
      break;
  }
  neighbours_.refreshInputDevices();
  neighbours_.scheduleAccountRefreshIfNeeded("readiness_heartbeat");
  if (!neighbours_.hasActiveInputDevice()) {
    neighbours_.markAudioNeedsReset();
    log_.warning("audio.heartbeat.stale_input",
                 "Readiness heartbeat found no active input device; scheduling reset", "audio");
  }
}

}  // namespace tavrin::app
