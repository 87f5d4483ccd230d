#pragma once
// The live transcript preview: its decoder (a recogniser of its own) and the decoder's
// warm-up, and the session that decodes the recording so far on a timer and publishes a
// steady text for the pill. Main executor only. Owned by the app state through a shared_ptr;
// its timer and tasks hold it weakly, and what it reads of the capture comes through
// LivePreviewNeighbours.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/AudioRecording.h"
#include "foundation/AppEnvironment.h"
#include "foundation/EventLog.h"
#include "foundation/RandomSource.h"
#include "foundation/Uuid.h"
#include "pipeline/LiveTranscriptPreview.h"
#include "pipeline/TranscriptionProviding.h"
#include "runtime/Published.h"
#include "runtime/RunLoop.h"
#include "runtime/Spawn.h"
#include "runtime/Task.h"

namespace tavrin::pipeline {
class LiveTranscriptPreviewProviding;
}

namespace tavrin::app {

// What the preview reads of the capture around it.
class LivePreviewNeighbours {
 public:
  virtual ~LivePreviewNeighbours() = default;
  // The user's live preview switch.
  virtual bool isPreviewEnabled() const = 0;
  virtual bool isRecording() const = 0;
  virtual std::optional<runtime::WallTime> lastSpeechDetectedAt() const = 0;
  virtual bool hasDetectedSpeechThisRecording() const = 0;
  virtual std::optional<runtime::WallTime> recordingStartedAt() const = 0;
};

class LivePreview final : public std::enable_shared_from_this<LivePreview> {
  runtime::RunLoop& main_;

 public:
  struct Services {
    runtime::RunLoop& main;
    // The settings (the aggressive start) and the log.
    std::shared_ptr<foundation::AppEnvironment> environment;
    // The recording the preview decodes.
    std::shared_ptr<audio::AudioRecording> recorder;
    std::shared_ptr<LivePreviewNeighbours> neighbours;
    // Makes a decoder; none: the preview has no decoder.
    std::function<std::shared_ptr<pipeline::LiveTranscriptPreviewProviding>()> providerFactory;
    // Whether the process runs under a test runner, which keeps the preview off.
    std::function<bool()> hostedByTestRunner;
    // A failure's description for the log.
    std::function<std::string(std::exception_ptr)> failureDescription;
  };
  explicit LivePreview(Services services);
  ~LivePreview();
  LivePreview(const LivePreview&) = delete;
  LivePreview& operator=(const LivePreview&) = delete;

  runtime::Published<std::optional<pipeline::LiveTranscriptPreviewState>> liveTranscriptPreview{main_,
                                                                                                std::nullopt};

  // The decoder (LivePreviewProvider.cpp).
  bool isLiveTranscriptPreviewActive() const;
  void makeLivePreviewProvider(std::string_view reason);
  void discardLivePreviewProvider();

  // The session (LivePreviewSession.cpp, LivePreviewResults.cpp).
  void startLiveTranscriptPreview();
  void stopLiveTranscriptPreview(bool freezeVisibleText, bool clearPreview, std::string_view reason);
  void requestInitialLivePreviewDecodeIfReady(std::size_t sampleCount);
  // Stops the timer and the tasks; the app state's teardown calls it.
  void teardown();

  // What asked for a decode: the level timer's first one, or a tick.
  enum class LivePreviewDecodeTrigger { immediate, timer };
  struct LivePreviewDecodeRequest {
    std::vector<float> samples;
    pipeline::LiveTranscriptPreviewDecodeMode mode = pipeline::LiveTranscriptPreviewDecodeMode::full;
    std::int64_t totalRecordedSamples = 0;
    std::int64_t newSamplesSinceLastDecode = 0;
  };
  // Sample counts are 16 kHz samples.
  static constexpr std::int64_t kLivePreviewStartThresholdSamples = 16000;
  static constexpr std::int64_t kLivePreviewAggressiveStartThresholdSamples = 12800;
  static constexpr std::int64_t kLivePreviewTailWindowSamples = 128000;
  static constexpr std::int64_t kLivePreviewRecentSpeechNewSamples = 4800;
  static constexpr std::int64_t kLivePreviewPauseNewSamples = 12800;
  static constexpr double kLivePreviewRecentSpeechSeconds = 0.6;
  static constexpr double kLivePreviewTickIntervalSeconds = 0.4;
  static constexpr double kLivePreviewBackoffIntervalSeconds = 0.8;
  static constexpr std::int64_t kLivePreviewOverrunsBeforeBackoff = 2;
  static constexpr std::int64_t kLivePreviewFailuresBeforeFreeze = 3;
  double livePreviewTickIntervalSeconds = kLivePreviewTickIntervalSeconds;
  std::shared_ptr<pipeline::LiveTranscriptPreviewProviding> livePreviewProvider;
  std::optional<runtime::TaskHandle<>> livePreviewWarmupTask;
  std::optional<runtime::Timer> livePreviewTimer;
  // The decode in flight; at most one.
  std::optional<runtime::TaskHandle<>> livePreviewTranscriptionTask;
  // A new token makes every earlier tick and decode of the preview stale.
  foundation::Uuid livePreviewSessionToken =
      foundation::Uuid::random(foundation::SystemRandomSource::shared());
  pipeline::LiveTranscriptPreviewMerger livePreviewMerger;
  pipeline::LiveTranscriptPreviewStabilizer livePreviewStabilizer;
  std::int64_t livePreviewConsecutiveOverruns = 0;
  bool livePreviewBackedOff = false;
  std::int64_t livePreviewConsecutiveFailures = 0;
  bool livePreviewFirstPublished = false;
  bool livePreviewInitialDecodeRequested = false;
  // Recorded samples at the last requested decode; 0: none yet.
  std::int64_t livePreviewLastRequestedSampleCount = 0;
  // 16000, or 12800 while the aggressive start is on and no decoder exists.
  std::int64_t livePreviewStartThresholdSamples() const;

 private:
  void scheduleLivePreviewTimer(double intervalSeconds);
  // True when a decode task was started.
  bool requestLivePreviewDecode(LivePreviewDecodeTrigger trigger, const foundation::Uuid& token);
  std::optional<LivePreviewDecodeRequest> makeLivePreviewDecodeRequest(
      LivePreviewDecodeTrigger trigger) const;
  void noteLivePreviewTickOverrun();
  void applyLivePreviewResult(const std::string& decodedText, const LivePreviewDecodeRequest& request,
                              const foundation::Uuid& token, LivePreviewDecodeTrigger trigger,
                              double elapsedMs);
  void handleLivePreviewDecodeFailure(std::exception_ptr error, const LivePreviewDecodeRequest& request,
                                      const foundation::Uuid& token, LivePreviewDecodeTrigger trigger,
                                      double elapsedMs);
  void clearLiveTranscriptPreview();
  // A fresh session token; the pacing, failure and merge counts back to their start.
  void resetLivePreviewSessionCounters();
  // The fields every preview event carries, with the trigger, the request and the merge counts
  // when known.
  struct LivePreviewMergeCounts {
    std::int64_t overlapWords = 0;
    std::int64_t anchorMisses = 0;
  };
  foundation::DiagnosticLog::Metadata livePreviewLogMetadata(
      std::optional<LivePreviewDecodeTrigger> trigger = std::nullopt,
      const LivePreviewDecodeRequest* request = nullptr,
      std::optional<LivePreviewMergeCounts> merge = std::nullopt) const;
  static runtime::Task<> runLivePreviewWarmup(
      std::shared_ptr<pipeline::LiveTranscriptPreviewProviding> provider, std::weak_ptr<LivePreview> weak,
      std::string backendName, std::string trigger, runtime::MonotonicTime startedAt);
  static runtime::Task<> runLivePreviewDecode(
      std::shared_ptr<pipeline::LiveTranscriptPreviewProviding> provider, std::weak_ptr<LivePreview> weak,
      LivePreviewDecodeRequest request, foundation::Uuid token, LivePreviewDecodeTrigger trigger,
      runtime::MonotonicTime startedAt);

  std::shared_ptr<foundation::AppEnvironment> environment_;
  foundation::EventLog log_;
  std::shared_ptr<audio::AudioRecording> recorder_;
  std::shared_ptr<LivePreviewNeighbours> neighbours_;
  std::function<std::shared_ptr<pipeline::LiveTranscriptPreviewProviding>()> providerFactory_;
  std::function<bool()> hostedByTestRunner_;
  std::function<std::string(std::exception_ptr)> failureDescription_;
};

}  // namespace tavrin::app
