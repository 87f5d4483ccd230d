#include "speech/streaming/StreamingAsrManager.h"

#include <algorithm>
#include <cmath>

#include "foundation/UnicodeText.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::streaming {

namespace {

using tavrin::runtime::CancellationError;
using tavrin::runtime::Completion;
using tavrin::runtime::switchTo;
using tavrin::runtime::Task;

constexpr double kSamplesPerSecond = 16000.0;
constexpr int64_t kFrameSamples = 1280;

bool isBlank(const std::string& text) { return text.find_first_not_of(" \t\n\r\v\f") == std::string::npos; }

// 0.1 for an empty text; the mean token confidence within 0.1 … 1 (0.1 when it is not a
// number); 0.5 with the engine's warning when the confidences do not match the tokens.
float windowConfidence(const std::string& text, const std::vector<float>& confidences,
                       std::size_t tokenCount) {
  if (isBlank(text)) return 0.1f;
  if (confidences.empty() || confidences.size() != tokenCount) {
    foundation::AppLogger("ASR").warning("Expected token confidences but got none - this should not happen");
    return 0.5f;
  }
  float sum = 0.0f;
  for (const float confidence : confidences) sum += confidence;
  const float mean = sum / static_cast<float>(confidences.size());
  return std::isnan(mean) ? 0.1f : std::max(std::min(mean, 1.0f), 0.1f);
}

std::string joined(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + " " + second;
}

// An engine call on the pool; its failure comes back as a value, so the caller can
// return to its queue before handling it.
template <class Call>
Task<std::exception_ptr> onPool(tavrin::runtime::Executor& pool, tavrin::runtime::Executor& queue,
                                Call call) {
  co_await switchTo(pool);
  std::exception_ptr failure;
  try {
    call();
  } catch (...) {
    failure = std::current_exception();
  }
  co_await switchTo(queue);
  co_return failure;
}

}  // namespace

StreamingAsrManager::StreamingAsrManager(tavrin::runtime::Executor& pool, StreamingAsrEngineSource& engines,
                                         StreamingAsrConfig config)
    : StreamingAsrManager(pool, engines, config,
                          tavrin::runtime::AsyncStream<foundation::AudioPCMBuffer>::make()) {}

StreamingAsrManager::StreamingAsrManager(tavrin::runtime::Executor& pool, StreamingAsrEngineSource& engines,
                                         StreamingAsrConfig config, Input input)
    : pool_(pool),
      engines_(engines),
      config_(config),
      queue_(pool),
      inputSequence_(std::move(input.first)),
      inputBuilder_(std::move(input.second)) {
  logger_.info(
      "Initialized StreamingAsrManager with config: chunk=" + foundation::swiftDouble(config.chunkSeconds) +
      "s left=" + foundation::swiftDouble(config.leftContextSeconds) +
      "s right=" + foundation::swiftDouble(config.rightContextSeconds) + "s");
}

StreamingAsrManager::~StreamingAsrManager() {
  inputBuilder_.finish();
  std::optional<Updates::Continuation> updates;
  {
    std::lock_guard guard(updatesLock_);
    updates.swap(updateContinuation_);
  }
  if (updates) updates->finish();
}

Task<> StreamingAsrManager::start(asr::AudioSource source) {
  co_await switchTo(queue_);
  logger_.info("Starting streaming ASR engine for source: " + caseName(source) + "...");
  checkStartable(source);
  std::optional<asr::AsrModels> models;
  auto loading = onPool(pool_, queue_, [&] { models = engines_.loadModels(); });
  if (auto failure = co_await loading) std::rethrow_exception(failure);
  auto started = startWithModels(std::move(*models), source);
  co_await started;
}

void StreamingAsrManager::checkStartable(asr::AudioSource source) {
  const auto counts = config_.sampleCounts();
  if (!counts) {
    throw StreamingAsrException::invalidConfiguration(
        "the window lengths must be finite, not negative, and the chunk longer than zero");
  }
  // A second task would be a second reader of the one input stream.
  if (recognizerTask_ && !recognizerTask_->isDone()) throw StreamingAsrException::streamAlreadyExists(source);
  counts_ = *counts;
}

Task<> StreamingAsrManager::startWithModels(asr::AsrModels models, asr::AudioSource source) {
  co_await switchTo(queue_);
  logger_.info("Starting streaming ASR engine with pre-loaded models for source: " + caseName(source) +
               "...");
  checkStartable(source);
  audioSource_ = source;
  auto engine = engines_.makeEngine();
  asrManager_ = engine;
  auto priming = onPool(pool_, queue_, [&] {
    engines_.initialize(*engine, models);
    engine->initializeDecoderState(source);
  });
  if (auto failure = co_await priming) std::rethrow_exception(failure);
  segmentIndex_ = 0;
  lastProcessedFrame_ = 0;
  accumulatedTokens_.clear();
  windowFailure_ = nullptr;
  startTime_ = std::chrono::system_clock::now();
  recognizerTask_ = tavrin::runtime::spawn(queue_, [this] { return recognize(); });
  logger_.info("Streaming ASR engine started successfully");
}

void StreamingAsrManager::streamAudio(foundation::AudioPCMBuffer buffer) {
  inputBuilder_.yield(std::move(buffer));
}

StreamingAsrManager::Updates StreamingAsrManager::transcriptionUpdates() {
  auto [stream, continuation] = Updates::make();
  std::optional<Updates::Continuation> earlier;
  {
    std::lock_guard guard(updatesLock_);
    earlier.swap(updateContinuation_);
    updateContinuation_ = continuation;
  }
  // The earlier consumer gets no more records: its stream ends now rather than leaving
  // it waiting forever.
  if (earlier) earlier->finish();
  return std::move(stream);
}

void StreamingAsrManager::publish(StreamingTranscriptionUpdate update) {
  std::optional<Updates::Continuation> current;
  {
    std::lock_guard guard(updatesLock_);
    current = updateContinuation_;
  }
  if (current) current->yield(std::move(update));
}

Task<> StreamingAsrManager::recognize() {
  logger_.info("Recognition task started, waiting for audio...");
  bool cancelled = false;
  try {
    while (true) {
      auto next = inputSequence_.next();
      auto buffer = co_await next;
      if (!buffer) break;
      auto resetDone = waitForReset();
      co_await resetDone;
      std::optional<std::vector<float>> samples;
      std::exception_ptr conversionFailure;
      try {
        samples = audioConverter_.resampleBuffer(*buffer);
      } catch (const std::exception& error) {
        conversionFailure =
            std::make_exception_ptr(StreamingAsrException::audioBufferProcessingFailed(error.what()));
      }
      if (conversionFailure) {
        logger_.error(std::string("Audio buffer processing error: ") + describe(conversionFailure));
        auto recovery = attemptErrorRecovery(conversionFailure);
        co_await recovery;
        continue;
      }
      auto appended = appendSamplesAndProcess(std::move(*samples));
      co_await appended;
    }
  } catch (const CancellationError&) {
    // A cancelled stream's remaining audio is abandoned, not flushed.
    cancelled = true;
  }
  if (!cancelled) {
    auto flushed = flushRemainingAudio();
    co_await flushed;
  }
  logger_.info("Recognition task completed");
}

int64_t StreamingAsrManager::samplesReceived() const {
  return bufferStartIndex_ + static_cast<int64_t>(sampleBuffer_.size());
}

std::vector<float> StreamingAsrManager::copyOut(int64_t start, int64_t end) const {
  const int64_t from = std::max<int64_t>(start - bufferStartIndex_, 0);
  return {sampleBuffer_.begin() + from, sampleBuffer_.begin() + (end - bufferStartIndex_)};
}

void StreamingAsrManager::dropUnneededSamples() {
  const int64_t drop = std::max<int64_t>(0, nextWindowCenterStart_ - counts_.left) - bufferStartIndex_;
  if (drop > 0 && drop <= static_cast<int64_t>(sampleBuffer_.size())) {
    sampleBuffer_.erase(sampleBuffer_.begin(), sampleBuffer_.begin() + drop);
    bufferStartIndex_ += drop;
  }
}

Task<> StreamingAsrManager::appendSamplesAndProcess(std::vector<float> samples) {
  sampleBuffer_.insert(sampleBuffer_.end(), samples.begin(), samples.end());
  while (!resetInProgress_) {
    const int64_t need = nextWindowCenterStart_ + counts_.chunk + counts_.right;
    if (samplesReceived() < need) break;
    const int64_t start = std::max<int64_t>(0, nextWindowCenterStart_ - counts_.left);
    auto window = processWindow(copyOut(start, need), start, false);
    co_await window;
    // A reset during the window ends the old stream here; it clears what is left.
    if (resetInProgress_) break;
    nextWindowCenterStart_ += counts_.chunk;
    dropUnneededSamples();
  }
}

Task<> StreamingAsrManager::flushRemainingAudio() {
  auto resetDone = waitForReset();
  co_await resetDone;
  while (!resetInProgress_) {
    const int64_t end = samplesReceived();
    if (nextWindowCenterStart_ >= end) break;
    const int64_t take = std::min(end - nextWindowCenterStart_, counts_.chunk);
    const int64_t start = std::max<int64_t>(0, nextWindowCenterStart_ - counts_.left);
    const int64_t stop = nextWindowCenterStart_ + take;
    auto window = processWindow(copyOut(start, stop), start, stop >= end);
    co_await window;
    if (resetInProgress_) break;
    nextWindowCenterStart_ += take;
    dropUnneededSamples();
  }
}

Task<> StreamingAsrManager::processWindow(std::vector<float> samples, int64_t start, bool last) {
  if (!asrManager_) co_return;
  Completion<> done;
  windowInFlight_ = done;
  const auto began = std::chrono::steady_clock::now();
  auto engine = asrManager_;
  asr::StreamingChunkResult result;
  auto decoding = onPool(pool_, queue_, [&] {
    result = engine->transcribeStreamingChunk(samples, audioSource_, accumulatedTokens_, last);
  });
  if (auto failure = co_await decoding) {
    auto error = std::make_exception_ptr(StreamingAsrException::modelProcessingFailed(describe(failure)));
    logger_.error("Model processing error: " + describe(error));
    if (!windowFailure_) windowFailure_ = error;
    auto recovery = attemptErrorRecovery(error);
    co_await recovery;
  } else {
    auto applied = applyWindow(std::move(result), std::move(samples), start, began);
    co_await applied;
  }
  windowInFlight_.reset();
  done.resolve();
}

Task<> StreamingAsrManager::applyWindow(asr::StreamingChunkResult result, std::vector<float> samples,
                                        int64_t start, std::chrono::steady_clock::time_point began) {
  const int frameShift = static_cast<int>(start / kFrameSamples);
  std::vector<int> frames = result.timestamps;
  for (int& frame : frames) frame += frameShift;
  accumulatedTokens_.insert(accumulatedTokens_.end(), result.tokens.begin(), result.tokens.end());
  if (!frames.empty())
    lastProcessedFrame_ =
        std::max<int64_t>(lastProcessedFrame_, *std::max_element(frames.begin(), frames.end()));
  ++segmentIndex_;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ++processedChunks_;

  std::string text = asrManager_->convertTokensToText(result.tokens);
  const auto timings = asrManager_->createTokenTimings(result.tokens, frames, result.confidences);
  const float confidence = windowConfidence(text, result.confidences, result.tokens.size());
  logger_.debug("Chunk " + std::to_string(processedChunks_) + ": '" + text +
                "', time: " + foundation::fixedDecimals(seconds, 3) + "s)");
  const double context = static_cast<double>(samplesReceived()) / kSamplesPerSecond;
  const bool confirmed =
      confidence >= config_.confirmationThreshold && context >= config_.minContextForConfirmation;
  if (confirmed && customVocabulary_ && vocabularyRescorer_) {
    auto rescoring = applyVocabularyRescoring(text, timings, std::move(samples));
    if (auto rescored = co_await rescoring) text = rescored->text;
  }
  updateTranscriptionState(text, confidence, confirmed);
  publish({text, confirmed, confidence, std::chrono::system_clock::now(), result.tokens, timings});
}

// Each window holds only the tokens it added, so texts are joined, never replaced: a
// confirmed window promotes everything volatile, an unconfirmed one adds to it.
void StreamingAsrManager::updateTranscriptionState(const std::string& text, float confidence,
                                                   bool confirmed) {
  const double seconds = static_cast<double>(samplesReceived()) / kSamplesPerSecond;
  if (confirmed) {
    confirmedTranscript_ = joined(confirmedTranscript_, volatileTranscript_);
    volatileTranscript_ = text;
    logger_.debug("CONFIRMED (" + foundation::swiftFloat(confidence) + ", " +
                  foundation::fixedDecimals(seconds, 1) +
                  "s context): promoted to confirmed; new volatile '" + text + "'");
    return;
  }
  volatileTranscript_ = joined(volatileTranscript_, text);
  const std::string reason = seconds < config_.minContextForConfirmation
                                 ? "insufficient context (" + foundation::fixedDecimals(seconds, 1) + "s)"
                                 : "low confidence";
  logger_.debug("VOLATILE (" + foundation::swiftFloat(confidence) + "): " + reason + " - updated volatile '" +
                volatileTranscript_ + "'");
}

Task<std::string> StreamingAsrManager::finish() {
  co_await switchTo(queue_);
  logger_.info("Finishing streaming ASR...");
  inputBuilder_.finish();
  if (recognizerTask_) {
    auto task = *recognizerTask_;
    std::exception_ptr failure;
    try {
      co_await task;
    } catch (const std::exception& error) {
      logger_.error(std::string("Recognition task failed: ") + error.what());
      failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
  }
  // The words of a failed window are missing: a text without them is no transcript.
  if (windowFailure_) std::rethrow_exception(windowFailure_);
  std::string text;
  if (customVocabulary_ && vocabularyRescorer_) {
    text = joined(confirmedTranscript_, volatileTranscript_);
  } else if (asrManager_ && !accumulatedTokens_.empty()) {
    text = asrManager_->convertTokensToText(accumulatedTokens_);
  } else {
    text = joined(confirmedTranscript_, volatileTranscript_);
  }
  logger_.info("Final transcription: " + std::to_string(tavrin::foundation::graphemeCount(text)) +
               " characters");
  co_return text;
}

Task<> StreamingAsrManager::waitForWindowInFlight() {
  while (windowInFlight_) {
    auto window = *windowInFlight_;
    co_await window;
  }
}

Task<> StreamingAsrManager::waitForReset() {
  while (resetInProgress_) {
    auto reset = *resetInProgress_;
    co_await reset;
  }
}

Task<> StreamingAsrManager::reset() {
  co_await switchTo(queue_);
  auto earlier = waitForReset();
  co_await earlier;
  Completion<> done;
  resetInProgress_ = done;
  auto window = waitForWindowInFlight();
  co_await window;
  volatileTranscript_.clear();
  confirmedTranscript_.clear();
  windowFailure_ = nullptr;
  processedChunks_ = 0;
  startTime_ = std::chrono::system_clock::now();
  sampleBuffer_.clear();
  bufferStartIndex_ = 0;
  nextWindowCenterStart_ = 0;
  std::exception_ptr failure;
  if (auto engine = asrManager_) {
    auto priming = onPool(pool_, queue_, [&] { engine->initializeDecoderState(audioSource_); });
    failure = co_await priming;
  }
  if (!failure) {
    segmentIndex_ = 0;
    lastProcessedFrame_ = 0;
    accumulatedTokens_.clear();
    logger_.info("StreamingAsrManager reset for source: " + caseName(audioSource_));
  }
  resetInProgress_.reset();
  done.resolve();
  if (failure) std::rethrow_exception(failure);
}

Task<> StreamingAsrManager::cancel() {
  co_await switchTo(queue_);
  inputBuilder_.finish();
  if (recognizerTask_) {
    recognizerTask_->cancel();
    // Its end is awaited, so the manager may go once cancel returns.
    auto task = *recognizerTask_;
    co_await task.untilDone();
  }
  std::optional<Updates::Continuation> updates;
  {
    std::lock_guard guard(updatesLock_);
    updates = updateContinuation_;
  }
  if (updates) updates->finish();
  logger_.info("StreamingAsrManager cancelled");
}

Task<std::string> StreamingAsrManager::volatileTranscript() {
  co_await switchTo(queue_);
  co_return volatileTranscript_;
}

Task<std::string> StreamingAsrManager::confirmedTranscript() {
  co_await switchTo(queue_);
  co_return confirmedTranscript_;
}

Task<asr::AudioSource> StreamingAsrManager::source() {
  co_await switchTo(queue_);
  co_return audioSource_;
}

std::string StreamingAsrManager::describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace vocalframe::streaming
