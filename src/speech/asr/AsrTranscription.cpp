// The transcription pipeline: validation, the single model pass (or the chunk
// processor beyond one window), preprocessor, encoder and decoder calls, token
// timings, confidence and vocabulary rescoring.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "speech/asr/ASRConstants.h"
#include "speech/asr/ASRError.h"
#include "speech/asr/AsrManager.h"
#include "speech/asr/ChunkProcessor.h"
#include "speech/foundation/ModelNames.h"

namespace vocalframe::asr {

using foundation::MultiArray;
using foundation::MultiArrayDataType;
using foundation::ZeroCopyFeatureProvider;

namespace {

// The encoder's frame count, read at its full width: its output contract has already held
// it to the frames the encoder gave, so it fits an int.
int encodedFrameCount(const MultiArray& array) {
  int64_t count = 0;
  switch (array.dataType()) {
    case MultiArrayDataType::int32:
      count = array.data<int32_t>()[0];
      break;
    case MultiArrayDataType::int64:
      count = array.data<int64_t>()[0];
      break;
    case MultiArrayDataType::float32:
      count = std::llround(array.data<float>()[0]);
      break;
    default:
      throw ASRException::processingFailed("Invalid encoder output length");
  }
  return static_cast<int>(std::clamp<int64_t>(count, 0, std::numeric_limits<int>::max()));
}

std::string joined(const std::set<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

bool blankText(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

ASRResult AsrManager::transcribeWithState(std::span<const float> samples, TdtDecoderState& decoderState) {
  if (!isAvailable()) throw ASRException::notInitialized();
  const auto n = static_cast<int64_t>(samples.size());
  if (n < ASRConstants::sampleRate) throw ASRException::invalidAudioData();
  const auto start = Clock::now();
  ASRResult result;
  if (n > ASRConstants::maxModelSamples) {
    const ChunkProcessor processor(std::make_shared<foundation::ArrayAudioSampleSource>(
                                       std::vector<float>(samples.begin(), samples.end())),
                                   n, foundation::AppLogger("ChunkProcessor"));
    result = processor.process(*this, start, progressHandler());
  } else if (usesPublishedLayout()) {
    // The published graphs take any length: a short dictation pays for its own
    // length, not for a whole window of silence.
    const std::vector<float> audio(samples.begin(), samples.end());
    const auto inference = executeInference(audio, n, std::nullopt, decoderState, 0, true, 0);
    result = assembleResult(inference.hypothesis, n, start);
  } else {
    std::vector<float> audio(samples.begin(), samples.end());
    const int64_t padded = ASRConstants::encoderFrameCount(n) * ASRConstants::samplesPerEncoderFrame;
    const int64_t length = padded > n && padded <= ASRConstants::maxModelSamples ? padded : n;
    audio.resize(static_cast<std::size_t>(std::max(length, ASRConstants::maxModelSamples)), 0.0f);
    // The recording's end is the end of its only window: the decoder flushes its
    // last frames, or a final word whose advance reaches the end would be lost.
    const auto inference = executeInference(audio, length, std::nullopt, decoderState, 0, true, 0);
    result = assembleResult(inference.hypothesis, n, start);
  }
  if (customVocabulary_ && vocabularyRescorer_) return applyVocabularyRescoring(result, samples);
  return result;
}

bool AsrManager::usesPublishedLayout() const {
  return asrModels_ && asrModels_->layout == AsrModelLayout::published;
}

ASRConfig AsrManager::decoderConfig() const {
  if (!asrModels_) return config_;
  const std::optional<int> blank = asrModels_->fixedBlankId();
  if (!blank || config_.tdtConfig().blankId == *blank) return config_;
  TdtConfig tdt = config_.tdtConfig();
  tdt.blankId = *blank;
  return ASRConfig(config_.sampleRate(), tdt, true, 480000);
}

AsrManager::Encoded AsrManager::encodeSplit(const std::vector<float>& audio, std::optional<int64_t> length) {
  const auto preprocessorInput = preparePreprocessorInput(audio, length);
  const auto preprocessorOutput = preprocessorModel_->prediction(preprocessorInput, predictionOptions_);
  const auto encoderInput = prepareEncoderInput(*encoderModel_, preprocessorOutput, preprocessorInput);
  const auto encoderOutput = encoderModel_->prediction(encoderInput, predictionOptions_);
  const auto encoded = encoderOutput.featureValue("encoder");
  if (!encoded) throw ASRException::processingFailed("Invalid encoder output");
  const auto encodedLength = encoderOutput.featureValue("encoder_length");
  if (!encodedLength) throw ASRException::processingFailed("Invalid encoder output length");
  return {*encoded, encodedFrameCount(*encodedLength)};
}

// The published front end and encoder decide their own frame counts (how the
// front end centres its windows, how the encoder rounds its subsampling), so
// their outputs are allocated by the runtime with the shapes the call produced.
AsrManager::Encoded AsrManager::encodePublished(const std::vector<float>& audio, int64_t length) {
  const auto n = static_cast<int64_t>(audio.size());
  auto waveforms = arrayCache_.getArray({1, n}, MultiArrayDataType::float32);
  std::memcpy(waveforms.data<float>(), audio.data(), audio.size() * sizeof(float));
  auto waveformLengths = arrayCache_.getArray({1}, MultiArrayDataType::int64);
  waveformLengths.data<int64_t>()[0] = length;
  const auto features = preprocessorModel_->prediction(
      ZeroCopyFeatureProvider({{"waveforms", waveforms}, {"waveforms_lens", waveformLengths}}));
  const auto mel = features.featureValue("features");
  const auto melLength = features.featureValue("features_lens");
  if (!mel || !melLength) throw ASRException::processingFailed("Invalid preprocessor output");
  const auto encoded =
      encoderModel_->prediction(ZeroCopyFeatureProvider({{"audio_signal", *mel}, {"length", *melLength}}));
  const auto frames = encoded.featureValue("outputs");
  const auto frameCount = encoded.featureValue("encoded_lengths");
  if (!frames || !frameCount) throw ASRException::processingFailed("Invalid encoder output");
  return {*frames, encodedFrameCount(*frameCount)};
}

InferenceResult AsrManager::executeInference(const std::vector<float>& audio, std::optional<int64_t> length,
                                             std::optional<int> frames, TdtDecoderState& decoderState,
                                             int contextFrames, bool isLastChunk, int globalFrameOffset) {
  if (!preprocessorModel_ || !encoderModel_) throw ASRException::notInitialized();
  const auto [encoded, encoderLength] =
      usesPublishedLayout() ? encodePublished(audio, length.value_or(static_cast<int64_t>(audio.size())))
                            : encodeSplit(audio, length);
  const int validFrames = frames.value_or(
      static_cast<int>(std::ceil(static_cast<double>(length.value_or(static_cast<int64_t>(audio.size()))) /
                                 static_cast<double>(ASRConstants::samplesPerEncoderFrame))));
  TdtDecoderV3 decoder(foundation::AppLogger("TDT"), decoderConfig());
  InferenceResult result{decoder.decode(encoded, encoderLength, validFrames, *decoderModel_, *jointModel_,
                                        decoderState, contextFrames, isLastChunk, globalFrameOffset),
                         encoderLength};
  requireNamedTokens(result.hypothesis.ySequence);
  return result;
}

// A token the vocabulary does not name would drop its word from the text unseen: the call
// fails instead, naming the id and the vocabulary. A split-layout vocabulary is not checked
// whole at load, as no published file of that layout is known to name every id.
void AsrManager::requireNamedTokens(const std::vector<int>& tokenIds) const {
  for (const int id : tokenIds) {
    if (vocabulary_.contains(id)) continue;
    const char* file = usesPublishedLayout() ? foundation::ModelNames::ASR::Published::vocabularyFile
                                             : foundation::ModelNames::ASR::vocabularyFile;
    throw ASRException::processingFailed("the joint gave the token id " + std::to_string(id) + ", which " +
                                         file + " does not name (it names " +
                                         std::to_string(vocabulary_.size()) + " tokens)");
  }
}

ZeroCopyFeatureProvider AsrManager::preparePreprocessorInput(const std::vector<float>& audio,
                                                             std::optional<int64_t> length) {
  auto signal = arrayCache_.getArray({1, static_cast<int64_t>(audio.size())}, MultiArrayDataType::float32);
  std::memcpy(signal.data<float>(), audio.data(), audio.size() * sizeof(float));
  auto audioLength = arrayCache_.getArray({1}, MultiArrayDataType::int32);
  audioLength.data<int32_t>()[0] = static_cast<int32_t>(length.value_or(static_cast<int64_t>(audio.size())));
  return ZeroCopyFeatureProvider({{"audio_signal", signal}, {"audio_length", audioLength}});
}

ZeroCopyFeatureProvider AsrManager::prepareEncoderInput(const foundation::MLModel& encoder,
                                                        const ZeroCopyFeatureProvider& output,
                                                        const ZeroCopyFeatureProvider& fallback) {
  const auto& inputs = encoder.inputDescriptions();
  if (std::all_of(inputs.begin(), inputs.end(),
                  [&](const auto& input) { return output.featureValue(input.name).has_value(); })) {
    return output;
  }
  std::map<std::string, MultiArray> features;
  for (const auto& input : inputs) {
    auto value = output.featureValue(input.name);
    if (!value) value = fallback.featureValue(input.name);
    if (!value) {
      throw ASRException::processingFailed("Missing required encoder input: " + input.name +
                                           ". Available inputs: " + joined(output.featureNames()) +
                                           ", fallback inputs: " + joined(fallback.featureNames()));
    }
    features.insert_or_assign(input.name, *value);
  }
  return ZeroCopyFeatureProvider(std::move(features));
}

float AsrManager::overallConfidence(const std::string& text, const std::vector<float>& confidences,
                                    std::size_t tokenCount) const {
  if (blankText(text)) return 0.1f;
  if (confidences.empty() || confidences.size() != tokenCount) {
    logger_.warning("Expected token confidences but got none - this should not happen");
    return 0.5f;
  }
  const float mean =
      std::accumulate(confidences.begin(), confidences.end(), 0.0f) / static_cast<float>(confidences.size());
  return std::max(std::isnan(mean) ? 1.0f : std::min(mean, 1.0f), 0.1f);
}

ASRResult AsrManager::assembleResult(const TdtHypothesis& hypothesis, int64_t sampleCount,
                                     Clock::time_point start) const {
  ASRResult result;
  result.processingTime = std::chrono::duration<double>(Clock::now() - start).count();
  result.text = convertTokensToText(hypothesis.ySequence, {}).first;
  result.tokenTimings = createTokenTimings(hypothesis.ySequence, hypothesis.timestamps,
                                           hypothesis.tokenConfidences, hypothesis.tokenDurations);
  result.confidence =
      overallConfidence(result.text, hypothesis.tokenConfidences, hypothesis.ySequence.size());
  result.duration = static_cast<double>(sampleCount) / config_.sampleRate();
  return result;
}

std::vector<TokenTiming> AsrManager::createTokenTimings(const std::vector<int>& tokenIds,
                                                        const std::vector<int>& frames,
                                                        const std::vector<float>& confidences,
                                                        const std::vector<int>& durations) const {
  if (tokenIds.empty() || frames.size() != tokenIds.size() || confidences.size() != tokenIds.size())
    return {};
  const bool haveDurations = !durations.empty();
  const std::size_t count = haveDurations ? std::min(tokenIds.size(), durations.size()) : tokenIds.size();
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return frames[a] < frames[b]; });
  constexpr double frame = ASRConstants::secondsPerEncoderFrame;
  std::vector<TokenTiming> timings;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = order[k];
    const double start = frames[i] * frame;
    double end = start + frame;
    if (haveDurations && durations[i] > 0) {
      end = start + std::max(durations[i] * frame, frame);
    } else if (k + 1 < count) {
      end = std::max(end, frames[order[k + 1]] * frame);
    }
    end = std::max(end, start + 0.001);
    const auto piece = vocabulary_.find(tokenIds[i]);
    std::string token = piece != vocabulary_.end() ? piece->second : "token_" + std::to_string(tokenIds[i]);
    timings.push_back({replaceWordMarkers(std::move(token)), tokenIds[i], start, end, confidences[i]});
  }
  return timings;
}

ASRResult AsrManager::applyVocabularyRescoring(const ASRResult& result, std::span<const float> samples) {
  if (!ctcSpotter_ || !vocabularyRescorer_ || !customVocabulary_ || !result.tokenTimings ||
      result.tokenTimings->empty()) {
    return result;
  }
  SpotKeywordsResult spotted;
  try {
    spotted = ctcSpotter_->spotKeywordsWithLogProbs(samples, *customVocabulary_, std::nullopt);
  } catch (const std::exception& error) {
    logger_.warning(std::string("Vocabulary rescoring failed: ") + error.what());
    return result;
  }
  if (spotted.logProbs.empty()) {
    logger_.debug("Vocabulary rescoring skipped: no log probs from CTC");
    return result;
  }
  const float minSimilarity =
      std::max(vocabSizeConfig_ ? vocabSizeConfig_->minSimilarity : 0.5f, customVocabulary_->minSimilarity());
  const float weight = vocabSizeConfig_ ? vocabSizeConfig_->cbw : 3.0f;
  const RescoreOutput output =
      vocabularyRescorer_->useBKTree()
          ? vocabularyRescorer_->rescoreWordCentric(result.text, *result.tokenTimings, spotted.logProbs,
                                                    spotted.frameDuration, weight, 0.5, minSimilarity)
          : vocabularyRescorer_->rescoreTermCentric(result.text, *result.tokenTimings, spotted.logProbs,
                                                    spotted.frameDuration, weight, 0.5, minSimilarity);
  if (!output.wasModified) return result;
  std::vector<std::string> detected;
  std::vector<std::string> applied;
  for (const auto& decision : output.replacements) {
    if (!decision.replacementWord) continue;
    detected.push_back(*decision.replacementWord);
    if (decision.shouldReplace) applied.push_back(*decision.replacementWord);
  }
  logger_.info("Vocabulary rescoring applied " + std::to_string(applied.size()) + " replacement(s)");
  auto nonEmpty = [](std::vector<std::string> terms) {
    return terms.empty() ? std::nullopt : std::optional<std::vector<std::string>>(std::move(terms));
  };
  return result.replacingText(output.text, nonEmpty(std::move(detected)), nonEmpty(std::move(applied)));
}

}  // namespace vocalframe::asr
