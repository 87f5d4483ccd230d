// The live preview's decoder: whether the preview may run, making the decoder (a recogniser
// of its own) with its warm-up, and dropping it. Main executor; the warm-up awaits the
// decoder off it and comes back holding the app state weakly.
#include <cmath>

#include "app/AppState.h"
#include "pipeline/LiveTranscriptPreviewProvider.h"

namespace tavrin::app {

bool AppState::isLiveTranscriptPreviewActive() const {
  return liveTranscriptPreviewEnabled.get() && !hostedByTestRunner_();
}

void AppState::makeLivePreviewProvider(std::string_view reason) {
  if (livePreviewWarmupTask) livePreviewWarmupTask->cancel();
  livePreviewWarmupTask.reset();
  if (!isLiveTranscriptPreviewActive()) {
    discardLivePreviewProvider();
    return;
  }
  livePreviewProvider = livePreviewProviderFactory_ ? livePreviewProviderFactory_() : nullptr;
  if (!livePreviewProvider) return;
  livePreviewWarmupTask = runtime::spawn(
      main_, runLivePreviewWarmup(livePreviewProvider, weak_from_this(), livePreviewProvider->backendName(),
                                  std::string(reason), main_.clock().monotonicNow()));
}

void AppState::discardLivePreviewProvider() {
  if (livePreviewWarmupTask) livePreviewWarmupTask->cancel();
  livePreviewWarmupTask.reset();
  livePreviewProvider.reset();
  stopLiveTranscriptPreview(false, true, "provider_discarded");
}

runtime::Task<> AppState::runLivePreviewWarmup(
    std::shared_ptr<pipeline::LiveTranscriptPreviewProviding> provider, std::weak_ptr<AppState> weak,
    std::string backendName, std::string trigger, runtime::MonotonicTime startedAt) {
  std::exception_ptr failure;
  try {
    auto preparing = provider->prepare();
    co_await preparing;
  } catch (const runtime::CancellationError&) {
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  // A replaced warm-up reports nothing: its decoder is no longer the app state's.
  if (runtime::isCancelled()) co_return;
  const auto self = weak.lock();
  if (!self) co_return;
  if (!failure) {
    const std::chrono::duration<double, std::milli> elapsed = self->main_.clock().monotonicNow() - startedAt;
    self->logInfo("preview.warmup.success", backendName + " ready", "app",
                  {{"trigger", trigger},
                   {"engine", "parakeetV3"},
                   {"elapsedMs", std::to_string(std::llround(elapsed.count()))}});
    co_return;
  }
  if (self->livePreviewProvider == provider) self->livePreviewProvider.reset();
  self->logWarning("preview.warmup.failed", backendName + " warmup failed", "app",
                   {{"trigger", trigger}, {"engine", "parakeetV3"}, {"error", failureDescription(failure)}});
}

}  // namespace tavrin::app
