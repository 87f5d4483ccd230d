#include "speech/asr_decoder/Qwen3StreamingManager.h"

#include <chrono>

#include "foundation/UnicodeText.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::asr_decoder {

namespace {

using tavrin::runtime::switchTo;
using tavrin::runtime::Task;
constexpr double kRate = 16000.0;

int64_t samplesOf(double seconds) {
  const double count = seconds * kRate;
  if (!(count > 0.0)) return 0;
  return count >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(count);
}

double seconds(std::size_t samples) { return static_cast<double>(samples) / kRate; }

}  // namespace

Qwen3StreamingManager::Qwen3StreamingManager(tavrin::runtime::Executor& pool, Qwen3AsrManager& asrManager,
                                             Qwen3StreamingConfig config)
    : queue_(pool), asrManager_(asrManager), config_(config) {}

Task<> Qwen3StreamingManager::updateConfig(Qwen3StreamingConfig config) {
  co_await switchTo(queue_);
  config_ = config;
}

void Qwen3StreamingManager::clear() {
  audioBuffer_.clear();
  lastTranscript_.clear();
  lastTranscribeTime_ = 0.0;
  samplesSinceLastTranscribe_ = 0;
  ++streamEpoch_;
}

Task<> Qwen3StreamingManager::reset() {
  co_await switchTo(queue_);
  clear();
}

Task<Qwen3Transcription> Qwen3StreamingManager::transcribeBuffer() {
  std::optional<std::string> language;
  if (config_.language) language = std::string(Qwen3AsrConfig::englishName(*config_.language));
  auto transcription = asrManager_.transcribeDetailed(audioBuffer_, language, 512);
  Qwen3Transcription result = co_await transcription;
  co_await switchTo(queue_);
  co_return result;
}

Task<std::optional<Qwen3StreamingResult>> Qwen3StreamingManager::addAudio(std::vector<float> samples) {
  co_await switchTo(queue_);
  audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
  samplesSinceLastTranscribe_ += static_cast<int64_t>(samples.size());
  if (seconds(audioBuffer_.size()) < config_.minAudioSeconds ||
      static_cast<double>(samplesSinceLastTranscribe_) / kRate < config_.chunkSeconds)
    co_return std::nullopt;
  const int64_t limit = samplesOf(config_.maxAudioSeconds);
  if (static_cast<int64_t>(audioBuffer_.size()) > limit) {
    const int64_t drop = static_cast<int64_t>(audioBuffer_.size()) - limit;
    audioBuffer_.erase(audioBuffer_.begin(), audioBuffer_.begin() + drop);
    logger_.debug("Trimmed " + std::to_string(drop) + " samples to stay under " +
                  foundation::fixedDecimals(config_.maxAudioSeconds, 6) + "s limit");
  }
  const uint64_t epoch = streamEpoch_;
  auto transcribing = transcribeBuffer();
  Qwen3Transcription result = co_await transcribing;
  // A reset or finish while the recogniser worked ended this stream: its text is stale.
  if (epoch != streamEpoch_) co_return std::nullopt;
  lastTranscript_ = result.text;
  lastTranscribeTime_ =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  samplesSinceLastTranscribe_ = 0;
  logger_.debug("Streaming update: " + foundation::fixedDecimals(seconds(audioBuffer_.size()), 1) +
                "s audio -> \"" + std::string(tavrin::foundation::graphemePrefix(result.text, 50)) + "...\"");
  co_return Qwen3StreamingResult{result.text, seconds(audioBuffer_.size()), false, result.truncated};
}

Task<Qwen3StreamingResult> Qwen3StreamingManager::finish() {
  co_await switchTo(queue_);
  bool truncated = false;
  if (samplesSinceLastTranscribe_ > 0 &&
      static_cast<int64_t>(audioBuffer_.size()) >= samplesOf(config_.minAudioSeconds)) {
    const uint64_t epoch = ++streamEpoch_;  // a transcription still in flight is now stale
    auto transcribing = transcribeBuffer();
    Qwen3Transcription result = co_await transcribing;
    if (epoch == streamEpoch_) {
      lastTranscript_ = result.text;
      truncated = result.truncated;
    }
  }
  const std::size_t n = audioBuffer_.size();
  logger_.info("Streaming finished: " + foundation::fixedDecimals(seconds(n), 1) + "s audio");
  Qwen3StreamingResult result{lastTranscript_, seconds(n), true, truncated};
  clear();
  co_return result;
}

Task<std::string> Qwen3StreamingManager::currentTranscript() {
  co_await switchTo(queue_);
  co_return lastTranscript_;
}

Task<double> Qwen3StreamingManager::bufferedDuration() {
  co_await switchTo(queue_);
  co_return seconds(audioBuffer_.size());
}

}  // namespace vocalframe::asr_decoder
