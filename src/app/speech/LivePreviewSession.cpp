// The live preview session of one recording: its start and stop, the tick timer, the
// level timer's first decode, the requests it builds (the whole recording, or its last
// 8 s once longer) and the overrun backoff. Main executor; the timer holds the preview
// weakly and the session's token, so a tick of an ended session does nothing.
#include <cmath>

#include "app/speech/LivePreview.h"

namespace tavrin::app {

namespace {

constexpr std::string_view kLivePreviewEngine = "parakeetV3";
constexpr std::string_view kLivePreviewAggressiveStartKey = "livePreviewAggressiveStartEnabled";

std::string livePreviewWholeMs(double seconds) { return std::to_string(std::llround(seconds * 1000)); }

std::string_view livePreviewTriggerName(LivePreview::LivePreviewDecodeTrigger trigger) {
  return trigger == LivePreview::LivePreviewDecodeTrigger::timer ? "timer" : "immediate";
}

}  // namespace

std::int64_t LivePreview::livePreviewStartThresholdSamples() const {
  // Only a bool counts as set; anything else stored under the key reads as the default (on).
  const auto stored = environment_->defaults().object(kLivePreviewAggressiveStartKey);
  const auto* flag = stored ? std::get_if<bool>(&*stored) : nullptr;
  const bool aggressive = flag == nullptr || *flag;
  return aggressive && !livePreviewProvider ? kLivePreviewAggressiveStartThresholdSamples
                                            : kLivePreviewStartThresholdSamples;
}

foundation::DiagnosticLog::Metadata LivePreview::livePreviewLogMetadata(
    std::optional<LivePreviewDecodeTrigger> trigger, const LivePreviewDecodeRequest* request,
    std::optional<LivePreviewMergeCounts> merge) const {
  const auto threshold = livePreviewStartThresholdSamples();
  foundation::DiagnosticLog::Metadata metadata{
      {"engine", std::string(kLivePreviewEngine)},
      {"thresholdSamples", std::to_string(threshold)},
      {"thresholdMs", std::to_string(threshold / 16)},
      {"intervalMs", livePreviewWholeMs(livePreviewTickIntervalSeconds)},
      {"backoffIntervalMs", livePreviewWholeMs(kLivePreviewBackoffIntervalSeconds)}};
  if (trigger) metadata["trigger"] = std::string(livePreviewTriggerName(*trigger));
  if (request) {
    metadata["mode"] = std::string(foundation::wireValue(request->mode));
    metadata["decodedSamples"] = std::to_string(request->samples.size());
    metadata["totalRecordedSamples"] = std::to_string(request->totalRecordedSamples);
    metadata["newSamplesSinceLastDecode"] = std::to_string(request->newSamplesSinceLastDecode);
  }
  if (merge) {
    metadata["overlapWords"] = std::to_string(merge->overlapWords);
    metadata["anchorMisses"] = std::to_string(merge->anchorMisses);
  }
  return metadata;
}

void LivePreview::startLiveTranscriptPreview() {
  if (!isLiveTranscriptPreviewActive()) {
    stopLiveTranscriptPreview(false, true, "unsupported_engine");
    return;
  }
  if (!livePreviewProvider) makeLivePreviewProvider("recording_start");
  if (!livePreviewProvider) {
    clearLiveTranscriptPreview();
    return;
  }
  livePreviewStabilizer.stableWords.clear();
  livePreviewStabilizer.lastHypothesisWords.clear();
  livePreviewFirstPublished = false;
  resetLivePreviewSessionCounters();
  liveTranscriptPreview =
      pipeline::LiveTranscriptPreviewState{"", pipeline::LiveTranscriptPreviewPhase::provisional};
  scheduleLivePreviewTimer(kLivePreviewTickIntervalSeconds);
  log_.info("preview.session.start", "Live transcript preview started", "app", livePreviewLogMetadata());
}

void LivePreview::scheduleLivePreviewTimer(double intervalSeconds) {
  if (livePreviewTimer) livePreviewTimer->invalidate();
  livePreviewTickIntervalSeconds = intervalSeconds;
  const auto interval =
      std::chrono::duration_cast<runtime::Duration>(std::chrono::duration<double>(intervalSeconds));
  livePreviewTimer = main_.scheduleRepeating(
      interval, [weak = weak_from_this(), token = livePreviewSessionToken](runtime::Timer&) {
        if (const auto self = weak.lock())
          self->requestLivePreviewDecode(LivePreviewDecodeTrigger::timer, token);
      });
}

void LivePreview::requestInitialLivePreviewDecodeIfReady(std::size_t sampleCount) {
  if (!neighbours_->isRecording() || livePreviewInitialDecodeRequested ||
      static_cast<std::int64_t>(sampleCount) < livePreviewStartThresholdSamples())
    return;
  if (livePreviewTranscriptionTask) {
    livePreviewInitialDecodeRequested = true;
    return;
  }
  if (requestLivePreviewDecode(LivePreviewDecodeTrigger::immediate, livePreviewSessionToken))
    livePreviewInitialDecodeRequested = true;
}

bool LivePreview::requestLivePreviewDecode(LivePreviewDecodeTrigger trigger, const foundation::Uuid& token) {
  if (!neighbours_->isRecording() || token != livePreviewSessionToken) return false;
  const auto& shown = liveTranscriptPreview.get();
  if (!shown || shown->phase != pipeline::LiveTranscriptPreviewPhase::provisional) return false;
  if (livePreviewTranscriptionTask) {
    if (trigger == LivePreviewDecodeTrigger::timer) noteLivePreviewTickOverrun();
    return false;
  }
  if (!livePreviewProvider) return false;
  auto request = makeLivePreviewDecodeRequest(trigger);
  if (!request || static_cast<std::int64_t>(request->samples.size()) < livePreviewStartThresholdSamples())
    return false;
  livePreviewLastRequestedSampleCount = request->totalRecordedSamples;
  livePreviewTranscriptionTask =
      runtime::spawn(main_, runLivePreviewDecode(livePreviewProvider, weak_from_this(), std::move(*request),
                                                 token, trigger, main_.clock().monotonicNow()));
  livePreviewInitialDecodeRequested = true;
  return true;
}

std::optional<LivePreview::LivePreviewDecodeRequest> LivePreview::makeLivePreviewDecodeRequest(
    LivePreviewDecodeTrigger trigger) const {
  const auto total = static_cast<std::int64_t>(recorder_->sampleCount());
  if (total < livePreviewStartThresholdSamples()) return std::nullopt;
  const auto newSamples = total - livePreviewLastRequestedSampleCount;
  if (trigger == LivePreviewDecodeTrigger::timer) {
    const auto lastSpeechDetectedAt = neighbours_->lastSpeechDetectedAt();
    const bool recentSpeech = lastSpeechDetectedAt
                                  ? main_.clock().now() - *lastSpeechDetectedAt <=
                                        std::chrono::duration<double>(kLivePreviewRecentSpeechSeconds)
                                  : !neighbours_->hasDetectedSpeechThisRecording();
    if (newSamples < (recentSpeech ? kLivePreviewRecentSpeechNewSamples : kLivePreviewPauseNewSamples))
      return std::nullopt;
  }
  const bool tail = total >= kLivePreviewTailWindowSamples;
  const auto first = tail ? total - kLivePreviewTailWindowSamples : 0;
  LivePreviewDecodeRequest request;
  request.samples = recorder_->samplesFrom(static_cast<std::size_t>(first));
  // Samples that arrived after the count was read belong to the next request.
  request.samples.resize(std::min(request.samples.size(), static_cast<std::size_t>(total - first)));
  request.mode = tail ? pipeline::LiveTranscriptPreviewDecodeMode::tail
                      : pipeline::LiveTranscriptPreviewDecodeMode::full;
  request.totalRecordedSamples = total;
  request.newSamplesSinceLastDecode =
      livePreviewLastRequestedSampleCount == 0 ? total : std::max<std::int64_t>(newSamples, 0);
  return request;
}

void LivePreview::noteLivePreviewTickOverrun() {
  ++livePreviewConsecutiveOverruns;
  auto metadata = livePreviewLogMetadata();
  metadata["consecutiveOverruns"] = std::to_string(livePreviewConsecutiveOverruns);
  log_.warning("preview.tick.skipped",
               "Skipped live preview tick because the previous decode is still running", "app", metadata);
  if (livePreviewConsecutiveOverruns < kLivePreviewOverrunsBeforeBackoff) return;
  livePreviewConsecutiveOverruns = 0;
  if (livePreviewBackedOff) return;
  livePreviewBackedOff = true;
  scheduleLivePreviewTimer(kLivePreviewBackoffIntervalSeconds);
  log_.warning("preview.tick.backoff", "Backed off live preview polling interval", "app",
               livePreviewLogMetadata());
}

void LivePreview::clearLiveTranscriptPreview() {
  liveTranscriptPreview = std::nullopt;
  livePreviewMerger.consecutiveAnchorMisses = 0;
  livePreviewStabilizer.stableWords.clear();
  livePreviewStabilizer.lastHypothesisWords.clear();
  livePreviewFirstPublished = false;
}

void LivePreview::resetLivePreviewSessionCounters() {
  livePreviewSessionToken = foundation::Uuid::random(foundation::SystemRandomSource::shared());
  livePreviewMerger.consecutiveAnchorMisses = 0;
  livePreviewConsecutiveOverruns = 0;
  livePreviewConsecutiveFailures = 0;
  livePreviewLastRequestedSampleCount = 0;
  livePreviewBackedOff = false;
  livePreviewInitialDecodeRequested = false;
  livePreviewTickIntervalSeconds = kLivePreviewTickIntervalSeconds;
}

void LivePreview::stopLiveTranscriptPreview(bool freezeVisibleText, bool clearPreview,
                                            std::string_view reason) {
  const bool wasActive =
      livePreviewTimer.has_value() || livePreviewTranscriptionTask.has_value() || liveTranscriptPreview.get();
  if (livePreviewTimer) livePreviewTimer->invalidate();
  livePreviewTimer.reset();
  if (livePreviewTranscriptionTask) livePreviewTranscriptionTask->cancel();
  livePreviewTranscriptionTask.reset();
  resetLivePreviewSessionCounters();
  if (const auto shown = liveTranscriptPreview.get(); freezeVisibleText && shown) {
    liveTranscriptPreview =
        pipeline::LiveTranscriptPreviewState{shown->text, pipeline::LiveTranscriptPreviewPhase::frozen};
  } else if (clearPreview) {
    clearLiveTranscriptPreview();
  }
  if (wasActive)
    log_.info("preview.session.stop", "Live transcript preview stopped", "app",
              {{"engine", std::string(kLivePreviewEngine)}, {"reason", std::string(reason)}});
}

}  // namespace tavrin::app
