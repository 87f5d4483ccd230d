// One live preview decode and what comes of it: the decode awaits the decoder off the main
// executor, then a result is spliced (a tail decode) and stabilised into the published text,
// and a failure backs the timer off and, the third in a row, freezes the preview for the rest
// of the recording. A result or failure of an ended session (another token) changes nothing,
// and never frees the slot of the decode the current session runs.
#include <cmath>

#include "app/speech/LivePreview.h"
#include "foundation/UnicodeText.h"
#include "pipeline/LiveTranscriptPreviewProvider.h"

namespace tavrin::app {

namespace {

std::string livePreviewRoundedMs(double milliseconds) { return std::to_string(std::llround(milliseconds)); }

}  // namespace

runtime::Task<> LivePreview::runLivePreviewDecode(
    std::shared_ptr<pipeline::LiveTranscriptPreviewProviding> provider, std::weak_ptr<LivePreview> weak,
    LivePreviewDecodeRequest request, foundation::Uuid token, LivePreviewDecodeTrigger trigger,
    runtime::MonotonicTime startedAt) {
  std::string text;
  std::exception_ptr failure;
  bool cancelled = false;
  try {
    auto decoding = provider->transcribe(request.samples);
    text = co_await decoding;
  } catch (const runtime::CancellationError&) {
    cancelled = true;
  } catch (...) {
    failure = std::current_exception();
  }
  const auto self = weak.lock();
  if (!self) co_return;
  const std::chrono::duration<double, std::milli> elapsed = self->main_.clock().monotonicNow() - startedAt;
  if (cancelled) {
    if (token == self->livePreviewSessionToken) self->livePreviewTranscriptionTask.reset();
  } else if (failure) {
    self->handleLivePreviewDecodeFailure(failure, request, token, trigger, elapsed.count());
  } else if (!runtime::isCancelled()) {
    self->applyLivePreviewResult(text, request, token, trigger, elapsed.count());
  }
}

void LivePreview::applyLivePreviewResult(const std::string& decodedText,
                                         const LivePreviewDecodeRequest& request,
                                         const foundation::Uuid& token, LivePreviewDecodeTrigger trigger,
                                         double elapsedMs) {
  if (token != livePreviewSessionToken) return;
  livePreviewTranscriptionTask.reset();
  livePreviewConsecutiveOverruns = 0;
  livePreviewConsecutiveFailures = 0;
  const auto published = liveTranscriptPreview.get();
  const std::string shown = published ? published->text : "";
  const auto decoded = foundation::trimmed(decodedText);
  std::string chosen;
  LivePreviewMergeCounts counts;
  std::optional<pipeline::LiveTranscriptPreviewMergeOutcome> merged;
  if (decoded.empty()) {
    chosen = foundation::trimmed(shown);
    counts.anchorMisses = livePreviewMerger.consecutiveAnchorMisses;
  } else if (request.mode == pipeline::LiveTranscriptPreviewDecodeMode::tail) {
    merged = livePreviewMerger.merge(shown, livePreviewStabilizer.stableWords, decoded);
    chosen = merged->text;
    counts = {merged->overlapWords, merged->anchorMisses};
  } else {
    chosen = decoded;
    livePreviewMerger.consecutiveAnchorMisses = 0;
  }
  const auto metadata = livePreviewLogMetadata(trigger, &request, counts);
  if (merged && merged->anchorMissed)
    log_.warning("preview.merge.anchor_miss",
                 merged->tailReset ? "Reset volatile live preview tail after repeated anchor misses"
                                   : "Skipped live preview tail merge because no stable anchor was found",
                 "app", metadata);
  const pipeline::LiveTranscriptPreviewState next{livePreviewStabilizer.update(chosen),
                                                  pipeline::LiveTranscriptPreviewPhase::provisional};
  if (published != next) liveTranscriptPreview = next;
  if (!livePreviewFirstPublished && !foundation::trimmed(next.text).empty()) {
    livePreviewFirstPublished = true;
    auto first = metadata;
    const auto recordingStartedAt = neighbours_->recordingStartedAt();
    first["elapsedMs"] = recordingStartedAt
                             ? livePreviewRoundedMs(std::chrono::duration<double, std::milli>(
                                                        main_.clock().now() - *recordingStartedAt)
                                                        .count())
                             : livePreviewRoundedMs(elapsedMs);
    log_.info("preview.first_result", "First live transcript preview published", "app", first);
  }
  if (elapsedMs > livePreviewTickIntervalSeconds * 1000) {
    auto slow = metadata;
    slow["tickDurationMs"] = livePreviewRoundedMs(elapsedMs);
    log_.warning("preview.tick.slow", "Live preview decode exceeded the current polling interval", "app",
                 slow);
  }
}

void LivePreview::handleLivePreviewDecodeFailure(std::exception_ptr error,
                                                 const LivePreviewDecodeRequest& request,
                                                 const foundation::Uuid& token,
                                                 LivePreviewDecodeTrigger trigger, double elapsedMs) {
  if (token != livePreviewSessionToken) return;
  livePreviewTranscriptionTask.reset();
  ++livePreviewConsecutiveFailures;
  if (!livePreviewBackedOff) {
    livePreviewBackedOff = true;
    scheduleLivePreviewTimer(kLivePreviewBackoffIntervalSeconds);
  }
  auto metadata = livePreviewLogMetadata(trigger, &request);
  metadata["error"] = failureDescription_(error);
  metadata["tickDurationMs"] = livePreviewRoundedMs(elapsedMs);
  metadata["consecutiveFailures"] = std::to_string(livePreviewConsecutiveFailures);
  log_.warning("preview.decode.failed", "Live preview decode failed", "app", metadata);
  if (livePreviewConsecutiveFailures < kLivePreviewFailuresBeforeFreeze) return;
  if (livePreviewTimer) livePreviewTimer->invalidate();
  livePreviewTimer.reset();
  if (const auto shown = liveTranscriptPreview.get())
    liveTranscriptPreview =
        pipeline::LiveTranscriptPreviewState{shown->text, pipeline::LiveTranscriptPreviewPhase::frozen};
  log_.warning("preview.session.frozen",
               "Froze live preview for this recording after repeated decode failures", "app", metadata);
}

}  // namespace tavrin::app
