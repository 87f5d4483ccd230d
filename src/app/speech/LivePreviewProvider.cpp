// The live preview's decoder: whether the preview may run, making the decoder (a recogniser
// of its own) with its warm-up, and dropping it; and the preview's construction, teardown and
// log. Main executor; the warm-up awaits the decoder off it and comes back holding the
// preview weakly.
#include <cmath>

#include "app/speech/LivePreview.h"
#include "pipeline/LiveTranscriptPreviewProvider.h"

namespace tavrin::app {

LivePreview::LivePreview(Services services)
    : main_(services.main),
      environment_(std::move(services.environment)),
      log_(foundation::diagnosticLogWriter(environment_->sharedDiagnosticLog())),
      recorder_(std::move(services.recorder)),
      neighbours_(std::move(services.neighbours)),
      providerFactory_(std::move(services.providerFactory)),
      hostedByTestRunner_(std::move(services.hostedByTestRunner)),
      failureDescription_(std::move(services.failureDescription)) {}

LivePreview::~LivePreview() { teardown(); }

void LivePreview::teardown() {
  if (livePreviewWarmupTask) livePreviewWarmupTask->cancel();
  if (livePreviewTranscriptionTask) livePreviewTranscriptionTask->cancel();
  if (livePreviewTimer) livePreviewTimer->invalidate();
}

bool LivePreview::isLiveTranscriptPreviewActive() const {
  return neighbours_->isPreviewEnabled() && !hostedByTestRunner_();
}

void LivePreview::makeLivePreviewProvider(std::string_view reason) {
  if (livePreviewWarmupTask) livePreviewWarmupTask->cancel();
  livePreviewWarmupTask.reset();
  if (!isLiveTranscriptPreviewActive()) {
    discardLivePreviewProvider();
    return;
  }
  livePreviewProvider = providerFactory_ ? providerFactory_() : nullptr;
  if (!livePreviewProvider) return;
  livePreviewWarmupTask = runtime::spawn(
      main_, runLivePreviewWarmup(livePreviewProvider, weak_from_this(), livePreviewProvider->backendName(),
                                  std::string(reason), main_.clock().monotonicNow()));
}

void LivePreview::discardLivePreviewProvider() {
  if (livePreviewWarmupTask) livePreviewWarmupTask->cancel();
  livePreviewWarmupTask.reset();
  livePreviewProvider.reset();
  stopLiveTranscriptPreview(false, true, "provider_discarded");
}

runtime::Task<> LivePreview::runLivePreviewWarmup(
    std::shared_ptr<pipeline::LiveTranscriptPreviewProviding> provider, std::weak_ptr<LivePreview> weak,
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
  // A replaced warm-up reports nothing: its decoder is no longer the preview's.
  if (runtime::isCancelled()) co_return;
  const auto self = weak.lock();
  if (!self) co_return;
  if (!failure) {
    const std::chrono::duration<double, std::milli> elapsed = self->main_.clock().monotonicNow() - startedAt;
    self->log_.info("preview.warmup.success", backendName + " ready", "app",
                    {{"trigger", trigger},
                     {"engine", "parakeetV3"},
                     {"elapsedMs", std::to_string(std::llround(elapsed.count()))}});
    co_return;
  }
  if (self->livePreviewProvider == provider) self->livePreviewProvider.reset();
  self->log_.warning(
      "preview.warmup.failed", backendName + " warmup failed", "app",
      {{"trigger", trigger}, {"engine", "parakeetV3"}, {"error", self->failureDescription_(failure)}});
}

}  // namespace tavrin::app
