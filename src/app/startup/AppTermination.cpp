#include "app/startup/AppTermination.h"

#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/audio/AudioInput.h"
#include "app/formatting/Formatting.h"
#include "app/session/CaptureSession.h"
#include "app/speech/SpeechModel.h"
#include "runtime/Race.h"
#include "runtime/Sleep.h"

namespace tavrin::app {
namespace {

// Parameters, not captures: the frames outlive the expressions that make them.
runtime::Task<bool> terminationStopThenTrue(std::function<runtime::Task<>(runtime::Duration)> stop) {
  auto stopped = stop(AppTermination::kManagedLocalStopLimit);
  co_await stopped;
  co_return true;
}

runtime::Task<bool> terminationFalseAfterLimit() {
  co_await runtime::sleep(AppTermination::kManagedLocalStopLimit);
  co_return false;
}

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

AppTermination::AppTermination(runtime::RunLoop& main, Hooks hooks, bool handlingEnabled)
    : main_(main),
      hooks_(std::move(hooks)),
      handlingEnabled_(handlingEnabled),
      self_(std::make_shared<AppTermination*>(this)) {}

AppTermination::~AppTermination() {
  *self_ = nullptr;
  if (terminationTask_) terminationTask_->cancel();
}

AppTermination::Reply AppTermination::handleTermination(std::function<void()> quit) {
  if (!handlingEnabled_) return Reply::terminateNow;
  if (terminationTask_) return Reply::terminateLater;
  const bool stateExists = hooks_.restoreMutedOutput();
  if (stateExists) hooks_.cancelSpeechModelWarmups();
  if (!stateExists || !hooks_.isManagedLocalRuntimeActive()) return Reply::terminateNow;
  terminationTask_ = runtime::spawn(
      main_,
      [owner = std::weak_ptr<AppTermination*>(self_), stop = hooks_.stopManagedLocalRuntime,
       quit = std::move(quit)]() -> runtime::Task<> {
        // The wait ends at the server's stop or after the limit, whichever comes first.
        auto raced = runtime::race(terminationStopThenTrue(stop), terminationFalseAfterLimit());
        co_await raced;
        quit();
        if (auto kept = owner.lock(); kept && *kept) (*kept)->terminationTask_.reset();
      });
  return Reply::terminateLater;
}

void AppTermination::handleOpenURLs(const std::vector<std::string>& urls) {
  for (const auto& url : urls) hooks_.openURL(url);
}

}  // namespace tavrin::app
