// What termination touches of the app state: the hooks AppTermination::forAppState fills
// from it, each holding the app state weakly.
#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/audio/AudioInput.h"
#include "app/formatting/Formatting.h"
#include "app/session/CaptureSession.h"
#include "app/speech/SpeechModel.h"
#include "app/startup/AppTermination.h"

namespace tavrin::app {
namespace {

// The app state's own stop for termination, which logs a stop that overran the limit.
runtime::Task<> stopManagedLocalRuntimeOf(std::weak_ptr<AppState> state, std::chrono::milliseconds limit) {
  auto strong = state.lock();
  if (!strong) co_return;
  auto stopping = strong->formatting().stopManagedLocalRuntimeForTermination(limit);
  co_await stopping;
}

}  // namespace

AppTermination::Hooks AppTermination::forAppState(std::weak_ptr<AppState> state) {
  Hooks hooks;
  hooks.restoreMutedOutput = [state] {
    auto strong = state.lock();
    if (!strong) return false;
    auto& audioInput = strong->audioInput();
    audioInput.logSystemOutputMutingResult(audioInput.systemAudioMuter().restoreActiveMute(), "end",
                                           "app_termination", strong->captureSession().recordingAttemptID());
    return true;
  };
  hooks.isManagedLocalRuntimeActive = [state] {
    auto strong = state.lock();
    return strong && strong->formatting().isManagedLocalRuntimeActive();
  };
  // The warm-up (its model download ends with it), a pending start and the detector's load.
  hooks.cancelSpeechModelWarmups = [state] {
    if (auto strong = state.lock()) strong->speechModel().cancelWarmups();
  };
  hooks.stopManagedLocalRuntime = [state](runtime::Duration limit) {
    return stopManagedLocalRuntimeOf(state, std::chrono::duration_cast<std::chrono::milliseconds>(limit));
  };
  hooks.openURL = [state](const std::string& url) {
    if (auto strong = state.lock()) strong->account().handleOpenURL(url);
  };
  return hooks;
}

}  // namespace tavrin::app
