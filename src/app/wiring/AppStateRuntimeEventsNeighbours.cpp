// The runtime events' neighbours as the app state has them.
#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/audio/AudioInput.h"
#include "app/diagnostics/Diagnostics.h"
#include "app/events/RuntimeEventsNeighbours.h"
#include "app/formatting/Formatting.h"
#include "app/session/CaptureSession.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/speech/SpeechModel.h"

namespace tavrin::app {

RuntimeEventsNeighbours::ProcessFacts AppStateRuntimeEventsNeighbours::processFacts() const {
  const auto provider = state_.formatting().llmProviderStore().activeProvider();
  const auto managedLocal = state_.formatting().llmProviderStore().managedLocalRuntimeConfig();
  const auto& attemptID = state_.captureSession().recordingAttemptID();
  ProcessFacts facts;
  facts.context.appState = std::string(state_.diagnostics().stateDiagnosticName());
  facts.context.activeFormatter = provider ? std::string(cleanup::rawValue(*provider)) : "none";
  facts.context.daemonState = std::string(foundation::wireValue(managedLocal.daemonState));
  facts.context.captureAttemptID =
      attemptID ? std::optional<std::string>(attemptID->uuidString()) : std::nullopt;
  facts.managedLocalDaemonPid = managedLocal.runtimePid;
  return facts;
}

bool AppStateRuntimeEventsNeighbours::isManagedLocalFormatterActive() const {
  return state_.formatting().isManagedLocalRuntimeActive();
}

bool AppStateRuntimeEventsNeighbours::isManagedLocalFormatterInUseByCapture() const {
  return state_.formatting().managedLocalPolicyInputs().isInUseByCapture;
}

void AppStateRuntimeEventsNeighbours::stopManagedLocalFormatter(std::string_view reason) {
  state_.formatting().stopManagedLocalDaemon(reason);
}

void AppStateRuntimeEventsNeighbours::pauseHotkeysProtectively(std::string_view reason,
                                                               std::string_view source) {
  auto& hotkeys = state_.shortcuts().hotkeyManager();
  hotkeys.resetKeyStateUnderLock();
  state_.shortcuts().enterHotkeyProtectiveState(
      hotkeys.enterProtectiveDisable(std::string(reason), false, false), source);
}

void AppStateRuntimeEventsNeighbours::retryModelWarmupAfterConnectivityRestored() {
  if (state_.speechModel().pendingConnectivityWarmupRetry)
    state_.speechModel().retryModelWarmup("connectivity_restored", true);
}

runtime::Task<> AppStateRuntimeEventsNeighbours::refreshAccountSession(std::string reason) {
  return state_.account().refreshAccountSession(std::move(reason), false);
}

shortcuts::HotkeyManager::TapRecoveryResult AppStateRuntimeEventsNeighbours::rearmHotkeyTap() {
  return state_.shortcuts().rearmHotkeyTap();
}

bool AppStateRuntimeEventsNeighbours::isHotkeyActive() const { return state_.shortcuts().hotkeyActive(); }

void AppStateRuntimeEventsNeighbours::handleAudioLifecycleEvent(AudioResetReason reason) {
  state_.captureSession().handleAudioLifecycleEvent(reason);
}

void AppStateRuntimeEventsNeighbours::scheduleAccountRefreshIfNeeded(std::string_view reason) {
  state_.account().scheduleBackgroundRefreshIfNeeded(reason);
}

void AppStateRuntimeEventsNeighbours::scheduleModelWarmup(std::string_view reason, runtime::Duration delay) {
  state_.speechModel().scheduleBackgroundModelWarmup(reason, delay);
}

bool AppStateRuntimeEventsNeighbours::isReadyAndIdle() const {
  return state_.captureSession().recordingMode() == RecordingMode::none &&
         state_.captureSession().state().get() == State::ready;
}

void AppStateRuntimeEventsNeighbours::refreshInputDevices() { state_.audioInput().refreshInputDevices(); }

bool AppStateRuntimeEventsNeighbours::hasActiveInputDevice() const {
  return state_.audioInput().activeInputDeviceID.get().has_value();
}

void AppStateRuntimeEventsNeighbours::markAudioNeedsReset() { state_.audioInput().deferResetToNextCapture(); }

void AppStateRuntimeEventsNeighbours::handleAppDidBecomeActive() { state_.handleAppDidBecomeActive(); }

void AppStateRuntimeEventsNeighbours::handleAppDidResignActive() { state_.handleAppDidResignActive(); }

}  // namespace tavrin::app
