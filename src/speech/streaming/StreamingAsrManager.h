#pragma once
// Turns a live sequence of PCM buffers into a running transcript with the transducer
// engine: overlapping windows (left context, a centre of chunkSeconds, right context)
// that advance by the centre, each decoded whole, with a volatile transcript (text not
// yet confirmed) and a confirmed one, an update per window and the final text on finish.
// Confirmed windows can be rescored against a custom vocabulary, and failures go to a
// recovery step that re-primes or rebuilds the engine, so that later windows still give
// updates; the final text of a stream with a failed window is refused.
// An actor: operations are tasks on the instance's serial queue; engine calls run on the
// pool while the queue stays free, so other operations run meanwhile, and the engine
// still sees one call at a time. `streamAudio` never blocks and may come from any thread.
// Destroy a started manager only after its recognition task has ended (finish or cancel).

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/AsyncStream.h"
#include "runtime/Completion.h"
#include "runtime/SerialQueue.h"
#include "runtime/Spawn.h"
#include "runtime/Task.h"
#include "speech/asr/VocabularyBoosting.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/AudioBuffer.h"
#include "speech/foundation/AudioConverter.h"
#include "speech/streaming/StreamingAsrConfig.h"
#include "speech/streaming/StreamingAsrEngine.h"

namespace vocalframe::streaming {

class StreamingAsrManager {
 public:
  using Updates = tavrin::runtime::AsyncStream<StreamingTranscriptionUpdate>;

  // `pool` runs the actor's queue and the engine calls; `engines` gives engines and models.
  StreamingAsrManager(tavrin::runtime::Executor& pool, StreamingAsrEngineSource& engines,
                      StreamingAsrConfig config);
  ~StreamingAsrManager();

  // Loads the models, then as startWithModels. Throws invalidConfiguration before any
  // model work when the configuration gives no sample counts, streamAlreadyExists while
  // a recognition task runs, and the engine's failures.
  tavrin::runtime::Task<> start(asr::AudioSource source);
  tavrin::runtime::Task<> startWithModels(asr::AsrModels models, asr::AudioSource source);
  void streamAudio(foundation::AudioPCMBuffer buffer);
  // A new stream of updates; the one handed out before ends at once.
  Updates transcriptionUpdates();
  // Ends the input, waits for the recognition task and returns the final text. When a
  // window's engine call failed since the start or the last reset, the text lacks that
  // window's words: it throws modelProcessingFailed, naming the first such failure, instead.
  tavrin::runtime::Task<std::string> finish();
  // Waits for a window in flight, then clears audio, transcripts and tokens and re-primes
  // the decoder state; audio streamed after it belongs to the new stream.
  tavrin::runtime::Task<> reset();
  tavrin::runtime::Task<> cancel();

  // Stores the vocabulary, the spotter and the size thresholds, then loads the CTC
  // tokenizer (its failure is thrown; the rescorer then keeps its earlier value).
  tavrin::runtime::Task<> configureVocabularyBoosting(
      std::shared_ptr<const asr::CustomVocabularyContext> vocabulary,
      std::shared_ptr<const asr::CtcModels> ctcModels, asr::VocabularyBoostingFactory& factory,
      std::optional<asr::RescorerConfig> config);

  tavrin::runtime::Task<std::string> volatileTranscript();
  tavrin::runtime::Task<std::string> confirmedTranscript();
  tavrin::runtime::Task<asr::AudioSource> source();
  const StreamingAsrConfig& config() const { return config_; }

 private:
  using Input = std::pair<tavrin::runtime::AsyncStream<foundation::AudioPCMBuffer>,
                          tavrin::runtime::AsyncStream<foundation::AudioPCMBuffer>::Continuation>;
  StreamingAsrManager(tavrin::runtime::Executor& pool, StreamingAsrEngineSource& engines,
                      StreamingAsrConfig config, Input input);

  tavrin::runtime::Task<> recognize();
  tavrin::runtime::Task<> appendSamplesAndProcess(std::vector<float> samples);
  tavrin::runtime::Task<> flushRemainingAudio();
  tavrin::runtime::Task<> processWindow(std::vector<float> samples, int64_t start, bool last);
  tavrin::runtime::Task<> applyWindow(asr::StreamingChunkResult result, std::vector<float> samples,
                                      int64_t start, std::chrono::steady_clock::time_point began);
  void updateTranscriptionState(const std::string& text, float confidence, bool confirmed);
  tavrin::runtime::Task<std::optional<asr::RescoreOutput>> applyVocabularyRescoring(
      std::string text, std::vector<asr::TokenTiming> timings, std::vector<float> samples);
  tavrin::runtime::Task<> attemptErrorRecovery(std::exception_ptr error);
  tavrin::runtime::Task<> resetDecoderState();
  tavrin::runtime::Task<> waitForWindowInFlight();
  tavrin::runtime::Task<> waitForReset();
  void publish(StreamingTranscriptionUpdate update);
  void checkStartable(asr::AudioSource source);
  int64_t samplesReceived() const;
  // Stream samples [start, end) of the buffer.
  std::vector<float> copyOut(int64_t start, int64_t end) const;
  void dropUnneededSamples();
  static std::string describe(const std::exception_ptr& error);

  foundation::AppLogger logger_{"StreamingASR"};
  tavrin::runtime::Executor& pool_;
  StreamingAsrEngineSource& engines_;
  const StreamingAsrConfig config_;
  tavrin::runtime::SerialQueue queue_;
  tavrin::runtime::AsyncStream<foundation::AudioPCMBuffer> inputSequence_;
  tavrin::runtime::AsyncStream<foundation::AudioPCMBuffer>::Continuation inputBuilder_;

  std::mutex updatesLock_;
  std::optional<Updates::Continuation> updateContinuation_;  // guarded by updatesLock_

  // Everything below is touched only on queue_.
  foundation::AudioConverter audioConverter_;
  std::shared_ptr<StreamingAsrEngine> asrManager_;
  std::optional<tavrin::runtime::TaskHandle<>> recognizerTask_;
  asr::AudioSource audioSource_ = asr::AudioSource::microphone;
  StreamingAsrConfig::SampleCounts counts_{};
  int64_t segmentIndex_ = 0;
  int64_t lastProcessedFrame_ = 0;
  std::vector<int> accumulatedTokens_;
  std::vector<float> sampleBuffer_;
  int64_t bufferStartIndex_ = 0;
  int64_t nextWindowCenterStart_ = 0;
  std::string volatileTranscript_;
  std::string confirmedTranscript_;
  std::optional<std::chrono::system_clock::time_point> startTime_;
  int64_t processedChunks_ = 0;
  std::shared_ptr<const asr::CustomVocabularyContext> customVocabulary_;
  std::shared_ptr<asr::CtcKeywordSpotter> ctcSpotter_;
  std::shared_ptr<asr::VocabularyRescorer> vocabularyRescorer_;
  std::optional<asr::VocabSizeConfig> vocabSizeConfig_;
  // The first window whose engine call failed since the start or the last reset.
  std::exception_ptr windowFailure_;
  // A window whose engine call runs; resolved once its results are applied.
  std::optional<tavrin::runtime::Completion<>> windowInFlight_;
  // A reset in progress; the recognition task takes no audio until it is resolved.
  std::optional<tavrin::runtime::Completion<>> resetInProgress_;
};

}  // namespace vocalframe::streaming
