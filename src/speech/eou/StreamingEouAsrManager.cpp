#include "speech/eou/StreamingEouAsrManager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "foundation/AtomicFile.h"
#include "foundation/Json.h"
#include "foundation/JsonWriter.h"
#include "speech/asr/ASRError.h"
#include "speech/asr/AsrModels.h"
#include "speech/eou/EouModelContracts.h"
#include "speech/foundation/ANEMemoryUtils.h"
#include "speech/foundation/ModelNames.h"

namespace vocalframe::eou {

namespace {

using foundation::MultiArray;
using foundation::MultiArrayDataType;
using foundation::ZeroCopyFeatureProvider;
using tavrin::runtime::switchTo;
using tavrin::runtime::Task;
namespace Names = foundation::ModelNames::ParakeetEOU;

constexpr int kSampleRate = 16000;

MultiArray zeroedEouInput(const std::vector<int64_t>& shape, MultiArrayDataType type) {
  return foundation::ANEMemoryUtils::createAlignedArray(shape, type, true);
}

MultiArray denseFloats(const std::vector<int64_t>& shape, std::span<const float> values) {
  MultiArray array = zeroedEouInput(shape, MultiArrayDataType::float32);
  const int64_t row = foundation::rowLength(shape);
  foundation::forEachRow(shape, foundation::denseStrides(shape), array.strides(),
                         [&](int64_t from, int64_t to) {
                           std::memcpy(array.data<float>() + to, values.data() + from,
                                       static_cast<std::size_t>(row) * sizeof(float));
                         });
  return array;
}

MultiArray int32Scalar(int value) {
  MultiArray array = zeroedEouInput({1}, MultiArrayDataType::int32);
  array.data<int32_t>()[0] = value;
  return array;
}

}  // namespace

StreamingEouAsrManager::StreamingEouAsrManager(tavrin::runtime::Executor& pool,
                                               foundation::ModelRuntime& runtime, Settings settings)
    : queue_(pool),
      runtime_(runtime),
      chunkSize_(settings.chunkSize),
      geometry_(geometry(settings.chunkSize)),
      debugFeatures_(settings.debugFeatures),
      eouDebounceMs_(settings.eouDebounceMs),
      configuration_(settings.configuration) {
  logger_.info("Initialized with chunk size: " + std::to_string(geometry_.durationMs) +
               "ms, EOU debounce: " + std::to_string(settings.eouDebounceMs) + "ms");
}

Task<foundation::ModelOptions> StreamingEouAsrManager::configuration() {
  co_await switchTo(queue_);
  co_return configuration_;
}

Task<> StreamingEouAsrManager::setConfiguration(foundation::ModelOptions configuration) {
  co_await switchTo(queue_);
  configuration_ = configuration;
}

Task<> StreamingEouAsrManager::setEouCallback(TextCallback callback) {
  co_await switchTo(queue_);
  eouCallback_ = std::move(callback);
}

Task<> StreamingEouAsrManager::setPartialCallback(TextCallback callback) {
  co_await switchTo(queue_);
  partialCallback_ = std::move(callback);
}

Task<> StreamingEouAsrManager::loadModels(std::filesystem::path folder) {
  co_await switchTo(queue_);
  logger_.info("Loading the end-of-utterance models from " + folder.string() + "...");
  // A graph of another contract fails here, naming the file and what differs.
  // Every output read is checked as it comes: a NaN must fail the stream naming the model and
  // the output, never turn into words. The caches and states go back to the models, whose
  // next outputs answer for them. The joint's `token_prob` is read by no code and its export
  // does not say whether it is a probability, a log-probability or a score: it only has to be
  // finite, so that a file that gives another of these still transcribes. Its `token_id` is
  // one of the 1024 pieces or the three special ids after them.
  const std::map<std::string, foundation::OutputMeaning> meanings{
      {"token_id", foundation::OutputMeaning::indexBelow(RnntDecoder::blankId + 1)},
      {"cache_last_channel_next", foundation::OutputKind::state},
      {"cache_last_time_next", foundation::OutputKind::state},
      {"h_out", foundation::OutputKind::state},
      {"c_out", foundation::OutputKind::state},
      {"token_prob", foundation::OutputKind::values}};
  const auto load = [&](const char* file, const foundation::ModelContract& contract) {
    auto model = std::make_shared<foundation::MLModel>(
        runtime_.loadModel(folder / file, configuration_),
        foundation::OutputContract{.model = std::filesystem::path(file).stem().string()});
    if (auto mismatch = foundation::contractMismatch(*model, file, contract))
      throw asr::AsrModelsException::loadingFailed(*mismatch);
    model->expectOutputs(meanings,
                         [](const std::string& fault) { throw asr::ASRException::processingFailed(fault); });
    return model;
  };
  streamingEncoder_ = load(Names::encoderFile, streamingEncoderContract(geometry_.melFrames));
  decoder_ = load(Names::decoderFile, decoderContract());
  joint_ = load(Names::jointFile, jointContract());
  tokenizer_.emplace(folder / Names::vocabularyFile);
  rnntDecoder_.emplace(decoder_, joint_);
  resetCaches();
  audioBuffer_.clear();
  logger_.info("Models loaded successfully.");
}

Task<> StreamingEouAsrManager::appendAudio(foundation::AudioPCMBuffer buffer) {
  co_await switchTo(queue_);
  const std::vector<float> samples = audioConverter_.resampleBuffer(buffer);
  audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
}

Task<std::string> StreamingEouAsrManager::process(foundation::AudioPCMBuffer buffer) {
  co_await switchTo(queue_);
  const std::vector<float> samples = audioConverter_.resampleBuffer(buffer);
  audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
  processAvailableChunks();
  co_return std::string();
}

Task<> StreamingEouAsrManager::appendSilence(double seconds) {
  co_await switchTo(queue_);
  const double count = seconds * kSampleRate;
  // Durations the caller cannot mean (negative, infinite, not a number) add nothing.
  if (std::isfinite(count) && count >= 1.0)
    audioBuffer_.resize(audioBuffer_.size() + static_cast<std::size_t>(count), 0.0f);
}

Task<std::string> StreamingEouAsrManager::finish() {
  co_await switchTo(queue_);
  processAvailableChunks();
  if (!audioBuffer_.empty()) {
    std::vector<float> last = audioBuffer_;
    last.resize(static_cast<std::size_t>(geometry_.chunkSamples), 0.0f);
    processChunk(last);
    audioBuffer_.clear();
  }
  if (!tokenizer_) co_return std::string();
  std::string text = decodedText();
  accumulatedTokenIds_.clear();
  co_return text;
}

Task<> StreamingEouAsrManager::reset() {
  co_await switchTo(queue_);
  audioBuffer_.clear();
  debugFeatureBuffer_.clear();
  accumulatedTokenIds_.clear();
  eouDetected_ = false;
  eouFirstDetectedAt_.reset();
  totalSamplesProcessed_ = 0;
  try {
    resetCaches();
  } catch (const std::exception&) {
    // A cache that cannot be allocated stays missing; the next chunk reports the
    // recogniser as not initialised.
  }
  if (rnntDecoder_) rnntDecoder_->resetState();
  processedChunks_ = 0;
}

Task<> StreamingEouAsrManager::dumpDebugFeatures(std::filesystem::path file) {
  co_await switchTo(queue_);
  tavrin::foundation::Json json = tavrin::foundation::Json::object();
  json["mel_features"] = debugFeatureBuffer_;
  json["count"] = debugFeatureBuffer_.size();
  tavrin::foundation::writeFileAtomically(
      file, tavrin::foundation::writeJson(json, tavrin::foundation::JsonWriteStyle::prettySorted()));
  logger_.info("Dumped " + std::to_string(debugFeatureBuffer_.size()) + " features to " + file.string());
}

// Chunks overlap: each step takes chunkSamples and advances by shiftSamples. The consumed
// front is dropped once at the end, so a long buffer costs time linear in its length.
void StreamingEouAsrManager::processAvailableChunks() {
  const auto chunk = static_cast<std::size_t>(geometry_.chunkSamples);
  const auto shift = static_cast<std::size_t>(geometry_.shiftSamples);
  std::size_t consumed = 0;
  try {
    while (audioBuffer_.size() - consumed >= chunk) {
      processChunk(std::span<const float>(audioBuffer_).subspan(consumed, chunk));
      consumed += std::min(audioBuffer_.size() - consumed, shift);
    }
  } catch (...) {
    audioBuffer_.erase(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(consumed));
    throw;
  }
  audioBuffer_.erase(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(consumed));
}

void StreamingEouAsrManager::processChunk(std::span<const float> chunk) {
  if (!streamingEncoder_ || !caches_ || !nextCaches_ || !rnntDecoder_)
    throw asr::ASRException::notInitialized();
  const NeMoMelFeatures mel = melProcessor_.computeMelMajor(chunk, 0.0f);
  if (debugFeatures_)
    debugFeatureBuffer_.insert(debugFeatureBuffer_.end(), mel.features.begin(), mel.features.end());
  const ZeroCopyFeatureProvider input({
      {"mel", denseFloats({1, NeMoMelSpectrogram::nMels, mel.frameCount}, mel.features)},
      {"mel_length", int32Scalar(mel.frameCount)},
      {"cache_last_channel", caches_->cacheLastChannel},
      {"cache_last_time", caches_->cacheLastTime},
      {"cache_last_channel_len", caches_->cacheLastChannelLen},
  });
  const ZeroCopyFeatureProvider output = streamingEncoder_->prediction(input, cacheBackings());
  replaceCaches(output);
  const auto encoded = output.featureValue("encoder");
  if (!encoded) throw asr::ASRException::processingFailed("Missing encoder output");
  if (encoded->dataType() != MultiArrayDataType::float32 || encoded->shape().size() != 3)
    throw asr::ASRException::processingFailed("Unexpected encoder output shape");

  const DecodeResult decoded = rnntDecoder_->decode(*encoded, 0, geometry_.encoderFrames, false);
  accumulatedTokenIds_.insert(accumulatedTokenIds_.end(), decoded.tokenIds.begin(), decoded.tokenIds.end());
  if (partialCallback_ && tokenizer_ && !decoded.tokenIds.empty()) partialCallback_(decodedText());
  totalSamplesProcessed_ += geometry_.shiftSamples;
  debounce(decoded);
  ++processedChunks_;
}

// An end of utterance counts only when the decoder reports it without new words; it is
// confirmed once it has lasted the debounce time, and then only once per stream.
void StreamingEouAsrManager::debounce(const DecodeResult& decoded) {
  if (!decoded.eouDetected || !decoded.tokenIds.empty()) {
    eouFirstDetectedAt_.reset();
    return;
  }
  if (!eouFirstDetectedAt_) {
    eouFirstDetectedAt_ = totalSamplesProcessed_;
    logger_.debug("EOU candidate at chunk " + std::to_string(processedChunks_) + ", starting debounce timer");
  }
  const int64_t elapsed = (totalSamplesProcessed_ - *eouFirstDetectedAt_) * 1000 / kSampleRate;
  if (elapsed >= eouDebounceMs_.load() && !eouDetected_) {
    eouDetected_ = true;
    logger_.info("EOU confirmed at chunk " + std::to_string(processedChunks_) + " after " +
                 std::to_string(elapsed) + "ms silence");
    if (eouCallback_ && tokenizer_) eouCallback_(decodedText());
  }
}

foundation::PredictionOptions StreamingEouAsrManager::cacheBackings() const {
  const std::array<std::pair<const char*, const MultiArray*>, 3> spares{{
      {"cache_last_channel_next", &nextCaches_->cacheLastChannel},
      {"cache_last_time_next", &nextCaches_->cacheLastTime},
      {"cache_last_channel_len_next", &nextCaches_->cacheLastChannelLen},
  }};
  foundation::PredictionOptions options;
  for (const auto& declared : streamingEncoder_->outputDescriptions()) {
    for (const auto& [name, spare] : spares) {
      // Only an output of the cache's own form can be written into its spare.
      if (declared.name == name && declared.shape == spare->shape() &&
          foundation::arrayDataType(declared.elementType) == spare->dataType()) {
        options.outputBackings.emplace(name, *spare);
      }
    }
  }
  return options;
}

void StreamingEouAsrManager::replaceCaches(const ZeroCopyFeatureProvider& output) {
  const std::array<std::tuple<const char*, MultiArray*, MultiArray*>, 3> caches{{
      {"cache_last_channel_next", &caches_->cacheLastChannel, &nextCaches_->cacheLastChannel},
      {"cache_last_time_next", &caches_->cacheLastTime, &nextCaches_->cacheLastTime},
      {"cache_last_channel_len_next", &caches_->cacheLastChannelLen, &nextCaches_->cacheLastChannelLen},
  }};
  for (const auto& [name, current, spare] : caches) {
    const auto value = output.featureValue(name);
    if (!value) continue;
    if (value->dataPointer() == spare->dataPointer()) {
      std::swap(*current, *spare);
    } else {
      *current = *value;
    }
  }
}

void StreamingEouAsrManager::resetCaches() {
  caches_.reset();
  nextCaches_.reset();
  const auto make = [&] {
    // Batch first, as the encoder declares them.
    return Caches{
        zeroedEouInput({1, kEncoderLayers, kAttentionContext, kEncoderChannels}, MultiArrayDataType::float32),
        zeroedEouInput({1, kEncoderLayers, kEncoderChannels, kConvolutionCache}, MultiArrayDataType::float32),
        zeroedEouInput({1}, MultiArrayDataType::int32)};
  };
  caches_ = make();
  nextCaches_ = make();
}

std::string StreamingEouAsrManager::decodedText() const { return tokenizer_->decode(accumulatedTokenIds_); }

}  // namespace vocalframe::eou
