#include "speech/boosting/CtcKeywordSpotter.h"

#include <algorithm>
#include <cmath>

#include "speech/asr/ASRError.h"
#include "speech/eou/NeMoMelSpectrogram.h"
#include "speech/foundation/Float16.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::boosting {

using foundation::MultiArray;
using foundation::MultiArrayDataType;
using foundation::TensorElementType;

namespace {

const foundation::TensorDescription* declared(const std::vector<foundation::TensorDescription>& descriptions,
                                              const std::string& name) {
  const auto found = std::find_if(descriptions.begin(), descriptions.end(),
                                  [&](const auto& description) { return description.name == name; });
  return found == descriptions.end() ? nullptr : &*found;
}

float elementAsFloat(const MultiArray& array, std::int64_t index) {
  const std::int64_t at = array.offsetOfElement(index);
  switch (array.dataType()) {
    case MultiArrayDataType::float16:
      return foundation::halfToFloat(array.data<std::uint16_t>()[at]);
    case MultiArrayDataType::float32:
      return array.data<float>()[at];
    case MultiArrayDataType::float64:
      return static_cast<float>(array.data<double>()[at]);
    case MultiArrayDataType::int32:
      return static_cast<float>(array.data<std::int32_t>()[at]);
    case MultiArrayDataType::int64:
      return static_cast<float>(array.data<std::int64_t>()[at]);
    case MultiArrayDataType::boolean:
      return array.data<bool>()[at] ? 1.0f : 0.0f;
  }
  return 0;
}

std::vector<float> allElements(const MultiArray& array) {
  std::vector<float> values(static_cast<std::size_t>(std::max<std::int64_t>(array.count(), 0)));
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = elementAsFloat(array, static_cast<std::int64_t>(i));
  return values;
}

std::string spotterShapeText(const std::vector<int64_t>& shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
  return text + "]";
}

// "  Audio input: count=…" and "  mid_5=[…]" of one window's valid samples.
std::vector<std::string> audioInputLines(std::span<const float> valid, std::int64_t window) {
  using foundation::fixedDecimals;
  float largest = 0;
  double sum = 0;
  for (const float sample : valid) {
    largest = std::max(largest, std::abs(sample));
    sum += sample;
  }
  const double mean = valid.empty() ? 0.0 : sum / static_cast<double>(valid.size());
  std::string middle;
  for (std::size_t i = valid.size() / 2; i < std::min(valid.size(), valid.size() / 2 + 5); ++i)
    middle += (middle.empty() ? "" : ", ") + fixedDecimals(valid[i], 4);
  return {"  Audio input: count=" + std::to_string(valid.size()) + "/" + std::to_string(window) +
              ", abs_max=" + fixedDecimals(largest, 4) + ", mean=" + fixedDecimals(mean, 6),
          "  mid_5=[" + middle + "]"};
}

std::string seconds(std::int64_t samples, int sampleRate) {
  return foundation::fixedDecimals(static_cast<double>(samples) / sampleRate, 2);
}

}  // namespace

CtcKeywordSpotter::CtcKeywordSpotter(CtcModels models, const asr::KeywordSpotterSettings& settings)
    : models_(std::move(models)), settings_(settings) {}

void CtcKeywordSpotter::trace(const std::string& line) const {
  if (settings_.debugMode) logger_.debug(line);
}

MultiArray CtcKeywordSpotter::prepareAudioInput(std::span<const float> samples) const {
  const std::int64_t window = settings_.maxModelSamples;
  const auto valid = std::min<std::int64_t>(static_cast<std::int64_t>(samples.size()), window);
  const auto* audio = declared(models_.melSpectrogram()->inputDescriptions(), "audio");
  const bool rank2 = audio != nullptr && audio->shape.size() == 2;
  const bool half = audio != nullptr && audio->elementType == TensorElementType::float16;
  MultiArray array =
      foundation::zeroedDenseArray(rank2 ? std::vector<int64_t>{1, window} : std::vector<int64_t>{window},
                                   half ? MultiArrayDataType::float16 : MultiArrayDataType::float32);
  for (std::int64_t i = 0; i < valid; ++i) {
    const float sample = samples[static_cast<std::size_t>(i)];
    if (half) {
      array.data<std::uint16_t>()[i] = foundation::floatToHalf(sample);
    } else {
      array.data<float>()[i] = sample;
    }
  }
  return array;
}

CtcKeywordSpotter::Head CtcKeywordSpotter::pairHead(std::span<const float> samples,
                                                    std::int64_t valid) const {
  const std::int64_t window = settings_.maxModelSamples;
  MultiArray audioLength = foundation::zeroedDenseArray({1}, MultiArrayDataType::int32);
  audioLength.data<std::int32_t>()[0] = static_cast<std::int32_t>(valid);
  const foundation::ZeroCopyFeatureProvider melInputs(
      {{"audio", prepareAudioInput(samples)}, {"audio_length", audioLength}});
  const auto mel = models_.melSpectrogram()->prediction(melInputs);
  const auto features = mel.featureValue("melspectrogram_features");
  if (!features)
    throw asr::ASRException::processingFailed(
        "Missing melspectrogram_features from CTC MelSpectrogram model");

  const auto& melShape = features->shape();
  std::optional<std::int64_t> melLength;
  if (const auto length = mel.featureValue("mel_length"); length && length->count() >= 1) {
    melLength = static_cast<std::int64_t>(elementAsFloat(*length, 0));
  } else if (!melShape.empty()) {
    melLength = melShape.back();
  }
  // Features laid out [1, bands, frames, 1] carry their frame count third.
  if (melShape.size() == 4) melLength = melShape[2];
  trace("Mel features shape: " + spotterShapeText(melShape) +
        ", mel_length: " + (melLength ? std::to_string(*melLength) : "nil"));
  if (!melLength) melLength = melShape.empty() ? 0 : melShape.back();
  if (*melLength < 1) throw asr::ASRException::processingFailed("Invalid mel_length for CTC encoder input");

  MultiArray encoderLength = foundation::zeroedDenseArray({1}, MultiArrayDataType::int32);
  encoderLength.data<std::int32_t>()[0] = static_cast<std::int32_t>(*melLength);
  std::map<std::string, MultiArray> encoderFeatures{{"melspectrogram_features", *features},
                                                    {"mel_length", encoderLength}};
  // Fed only when declared: the runtime refuses inputs a model does not have.
  if (declared(models_.encoder()->inputDescriptions(), "input_1") != nullptr) {
    MultiArray one = foundation::zeroedDenseArray({1, 1, 1, 1}, MultiArrayDataType::float16);
    one.data<std::uint16_t>()[0] = foundation::floatToHalf(1.0f);
    encoderFeatures.emplace("input_1", one);
  }
  const auto encoded =
      models_.encoder()->prediction(foundation::ZeroCopyFeatureProvider(std::move(encoderFeatures)));
  auto head = encoded.featureValue("ctc_head_raw_output");
  const bool raw = head.has_value();
  const auto softmaxed = encoded.featureValue("ctc_head_output");
  trace(std::string("CTC outputs available: ctc_head_raw_output=") + (raw ? "true" : "false") +
        ", ctc_head_output=" + (softmaxed ? "true" : "false"));
  if (!head) head = softmaxed;
  if (!head) {
    throw asr::ASRException::processingFailed(
        "Missing CTC head output from encoder model (expected ctc_head_raw_output or ctc_head_output)");
  }
  trace("CTC raw output shape: " + spotterShapeText(head->shape()));
  trace(std::string("Using output: ") +
        (raw ? "ctc_head_raw_output (raw logits)" : "ctc_head_output (post-softmax)"));
  // The window is zero-padded: only the frames its valid samples reach are kept.
  const auto& shape = head->shape();
  const std::int64_t total = shape.size() == 3 ? shape[1] : shape.size() == 4 ? shape[3] : 0;
  const std::size_t kept = CtcKeywordSearch::keptFrameCount(
      static_cast<std::size_t>(std::max<std::int64_t>(total, 0)), valid, window);
  if (total > 0 && valid < window) {
    const double samplesPerFrame = static_cast<double>(window) / static_cast<double>(total);
    trace("[DEBUG] Trimming CTC frames:");
    trace("[DEBUG]   totalFrames=" + std::to_string(total) + ", sampleCount=" + std::to_string(valid) +
          ", maxModelSamples=" + std::to_string(window));
    trace("[DEBUG]   samplesPerFrame=" + foundation::fixedDecimals(samplesPerFrame, 2) + ", validFrames=" +
          std::to_string(static_cast<std::int64_t>(std::ceil(static_cast<double>(valid) / samplesPerFrame))) +
          ", clampedFrames=" + std::to_string(kept));
  }
  const double frameDuration =
      kept == 0 ? 0.0 : static_cast<double>(valid) / static_cast<double>(kept) / settings_.sampleRate;
  return {*head, kept, frameDuration};
}

CtcKeywordSpotter::Head CtcKeywordSpotter::publishedHead(std::span<const float> valid) const {
  const PublishedCtcConfig& config = models_.publishedConfig();
  eou::NeMoMelSpectrogram frontEnd(config.featuresSize);
  eou::NeMoMelFeatures mel = frontEnd.computeMelMajor(valid);
  const int featureFrames = static_cast<int>(valid.size()) / eou::NeMoMelSpectrogram::hopLength;
  eou::NeMoMelSpectrogram::normalizePerFeature(mel.features, config.featuresSize, featureFrames);
  MultiArray features =
      foundation::zeroedDenseArray({1, config.featuresSize, mel.frameCount}, MultiArrayDataType::float32);
  std::copy(mel.features.begin(), mel.features.end(), features.data<float>());
  MultiArray length = foundation::zeroedDenseArray({1}, MultiArrayDataType::int64);
  length.data<std::int64_t>()[0] = featureFrames;
  const auto output = models_.encoder()->prediction(
      foundation::ZeroCopyFeatureProvider({{"audio_signal", features}, {"length", length}}));
  const auto logProbs = output.featureValue("logprobs");
  if (!logProbs) throw asr::ASRException::processingFailed("Missing logprobs from the CTC model");
  trace("Features: " + std::to_string(featureFrames) + " of " + std::to_string(mel.frameCount) +
        " frames; log-probabilities shape: " + spotterShapeText(logProbs->shape()));
  // The graph's output frames beyond those its valid features reach are padding.
  const auto reached = static_cast<std::size_t>((featureFrames - 1) / config.subsamplingFactor + 1);
  const std::size_t total =
      logProbs->shape().size() == 3 ? static_cast<std::size_t>(logProbs->shape()[1]) : 0;
  const double frameDuration =
      static_cast<double>(eou::NeMoMelSpectrogram::hopLength * config.subsamplingFactor) /
      settings_.sampleRate;
  return {*logProbs, std::min(reached, total), frameDuration};
}

CtcKeywordSpotter::CtcLogProbResult CtcKeywordSpotter::computeLogProbs(std::span<const float> samples) const {
  const std::int64_t window = settings_.maxModelSamples;
  const auto valid = std::min<std::int64_t>(static_cast<std::int64_t>(samples.size()), window);
  if (settings_.debugMode) {
    for (const auto& line : audioInputLines(samples.first(static_cast<std::size_t>(valid)), window))
      trace(line);
  }
  const bool published = models_.layout() == CtcModelLayout::published;
  // Below one feature hop the published front end has no frame to give.
  if (published && valid < eou::NeMoMelSpectrogram::hopLength) return {};
  const Head head =
      published ? publishedHead(samples.first(static_cast<std::size_t>(valid))) : pairHead(samples, valid);
  LogProbFrames frames =
      CtcKeywordSearch::logProbsFromOutput(allElements(head.output), head.output.shape(),
                                           {settings_.temperature, settings_.blankBias, settings_.blankId});
  const std::size_t total = frames.size();
  frames.resize(std::min(head.validFrames, total));
  trace("Log-probs: " + std::to_string(frames.size()) + " frames (total: " + std::to_string(total) +
        "), vocab size: " + std::to_string(frames.empty() ? 0 : frames.front().size()));
  const auto count = static_cast<std::int64_t>(frames.size());
  const double frameDuration = count == 0 ? 0.0 : head.frameDuration;
  return {std::move(frames), frameDuration, count, valid};
}

CtcKeywordSpotter::CtcLogProbResult CtcKeywordSpotter::computeLogProbsChunked(
    std::span<const float> samples) const {
  const auto windows = CtcKeywordSearch::chunkWindows(
      static_cast<std::int64_t>(samples.size()), settings_.maxModelSamples, settings_.chunkOverlapSamples);
  const auto count = static_cast<std::int64_t>(samples.size());
  trace("=== Chunked CTC Processing ===");
  trace("Total samples: " + std::to_string(count) + " (" + seconds(count, settings_.sampleRate) + "s)");
  trace("Chunk size: " + std::to_string(settings_.maxModelSamples) +
        ", overlap: " + std::to_string(settings_.chunkOverlapSamples) +
        ", stride: " + std::to_string(settings_.maxModelSamples - settings_.chunkOverlapSamples));
  trace("Number of chunks: " + std::to_string(windows.size()));
  std::vector<CtcLogProbResult> results;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const auto [start, end] = windows[i];
    trace("  Chunk " + std::to_string(i + 1) + "/" + std::to_string(windows.size()) + ": samples [" +
          std::to_string(start) + "-" + std::to_string(end) + "] = [" + seconds(start, settings_.sampleRate) +
          "-" + seconds(end, settings_.sampleRate) + "s]");
    results.push_back(computeLogProbs(
        samples.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))));
    trace("    -> " + std::to_string(results.back().totalFrames) +
          " frames, frameDuration=" + foundation::fixedDecimals(results.back().frameDuration, 4) + "s");
  }
  if (results.empty() || !(results.front().frameDuration > 0)) return {};
  const auto overlapFrames = static_cast<std::int64_t>(static_cast<double>(settings_.chunkOverlapSamples) /
                                                       settings_.sampleRate / results.front().frameDuration);
  LogProbFrames stitched;
  for (const CtcLogProbResult& result : results)
    CtcKeywordSearch::appendStitched(stitched, result.logProbs, overlapFrames);
  trace("Concatenated: " + std::to_string(stitched.size()) + " total frames");
  trace("Overlap frames averaged: " + std::to_string(overlapFrames) + " per boundary");
  trace("==============================");
  const auto frameCount = static_cast<std::int64_t>(stitched.size());
  return {std::move(stitched), results.front().frameDuration, frameCount, count};
}

CtcKeywordSpotter::SpotKeywordsResult CtcKeywordSpotter::spotKeywords(
    std::span<const float> samples, const CustomVocabularyContext& vocabulary,
    std::optional<float> minimumScore) const {
  if (samples.empty()) return {};
  CtcLogProbResult computed = static_cast<std::int64_t>(samples.size()) > settings_.maxModelSamples
                                  ? computeLogProbsChunked(samples)
                                  : computeLogProbs(samples);
  if (computed.logProbs.empty()) return {};
  auto detections = CtcKeywordSearch::detectKeywords(computed.logProbs, computed.frameDuration, vocabulary,
                                                     minimumScore, settings_.debugMode ? &logger_ : nullptr);
  return {std::move(detections), std::move(computed.logProbs), computed.frameDuration, computed.totalFrames};
}

asr::SpotKeywordsResult CtcKeywordSpotter::spotKeywordsWithLogProbs(
    std::span<const float> samples, const asr::CustomVocabularyContext& vocabulary,
    std::optional<float> minimumScore) {
  static const CustomVocabularyContext empty({});
  const auto* ours = dynamic_cast<const CustomVocabularyContext*>(&vocabulary);
  SpotKeywordsResult result = spotKeywords(samples, ours != nullptr ? *ours : empty, minimumScore);
  return {std::move(result.logProbs), result.frameDuration, static_cast<int>(result.totalFrames)};
}

}  // namespace vocalframe::boosting
