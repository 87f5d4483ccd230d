#include "speech/eou/RnntDecoder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "speech/asr/ASRError.h"
#include "speech/asr/TdtDecoderState.h"
#include "speech/foundation/ANEMemoryUtils.h"

namespace vocalframe::eou {

namespace {

using foundation::MultiArray;
using foundation::MultiArrayDataType;
using foundation::ZeroCopyFeatureProvider;

MultiArray zeroed(const std::vector<int64_t>& shape, MultiArrayDataType type) {
  return foundation::ANEMemoryUtils::createAlignedArray(shape, type, true);
}

MultiArray requiredOutput(const ZeroCopyFeatureProvider& output, const std::string& name) {
  auto value = output.featureValue(name);
  if (!value) throw asr::ASRException::processingFailed("Missing " + name + " output");
  return *value;
}

// Column `t` of a [1, D, T] array as a new [1, D, 1] float array, read through the
// source's own strides.
MultiArray column(const MultiArray& source, int64_t t) {
  const int64_t depth = source.shape()[1];
  MultiArray step = zeroed({1, depth, 1}, MultiArrayDataType::float32);
  const float* from = source.data<float>();
  float* to = step.data<float>();
  for (int64_t i = 0; i < depth; ++i)
    to[i * step.strides()[1]] = from[t * source.strides()[2] + i * source.strides()[1]];
  return step;
}

}  // namespace

int firstElementAsInteger(const MultiArray& array) {
  if (array.count() < 1) throw asr::ASRException::processingFailed("Empty token_id output");
  switch (array.dataType()) {
    case MultiArrayDataType::int32:
      return array.data<int32_t>()[0];
    case MultiArrayDataType::int64:
      return static_cast<int>(array.data<int64_t>()[0]);
    case MultiArrayDataType::float32:
      return static_cast<int>(std::lround(array.data<float>()[0]));
    case MultiArrayDataType::float64:
      return static_cast<int>(std::lround(array.data<double>()[0]));
    case MultiArrayDataType::float16:
    case MultiArrayDataType::boolean:
      break;
  }
  throw asr::ASRException::processingFailed("Unsupported token_id type");
}

RnntDecoder::RnntDecoder(std::shared_ptr<foundation::MLModel> decoderModel,
                         std::shared_ptr<foundation::MLModel> jointModel)
    : decoderModel_(std::move(decoderModel)),
      jointModel_(std::move(jointModel)),
      hState_(zeroed({layers, 1, hiddenSize}, MultiArrayDataType::float32)),
      cState_(zeroed({layers, 1, hiddenSize}, MultiArrayDataType::float32)),
      hNext_(zeroed({layers, 1, hiddenSize}, MultiArrayDataType::float32)),
      cNext_(zeroed({layers, 1, hiddenSize}, MultiArrayDataType::float32)),
      targets_(zeroed({1, 1}, MultiArrayDataType::int32)),
      targetLength_(zeroed({1}, MultiArrayDataType::int32)) {
  targetLength_.data<int32_t>()[0] = 1;
  resetState();
}

void RnntDecoder::resetState() {
  for (const MultiArray* state : {&hState_, &cState_}) {
    std::fill_n(state->data<float>(), state->spanBytes() / sizeof(float), 0.0f);
  }
  lastToken_ = blankId;
}

RnntDecoder::Attempt RnntDecoder::attempt(const MultiArray& encoderStep) {
  targets_.data<int32_t>()[0] = lastToken_;
  const ZeroCopyFeatureProvider input(
      {{"targets", targets_}, {"target_length", targetLength_}, {"h_in", hState_}, {"c_in", cState_}});
  foundation::PredictionOptions options;
  options.outputBackings = {{"h_out", hNext_}, {"c_out", cNext_}};
  ZeroCopyFeatureProvider decoded = decoderModel_->prediction(input, options);
  MultiArray decoderStep = requiredOutput(decoded, "decoder");
  const auto& shape = decoderStep.shape();
  if (shape.size() == 3 && shape[2] >= 2) decoderStep = column(decoderStep, shape[2] - 1);
  const ZeroCopyFeatureProvider jointInput(
      {{jointEncoderInput, encoderStep}, {jointDecoderInput, decoderStep}});
  const auto decision = jointModel_->prediction(jointInput);
  return {firstElementAsInteger(requiredOutput(decision, "token_id")), std::move(decoded)};
}

void RnntDecoder::acceptState(const ZeroCopyFeatureProvider& decoderOutput) {
  const MultiArray h = requiredOutput(decoderOutput, "h_out");
  const MultiArray c = requiredOutput(decoderOutput, "c_out");
  std::swap(hState_, hNext_);
  std::swap(cState_, cNext_);
  // Outputs the runtime placed elsewhere are copied into the state just swapped in.
  if (h.dataPointer() != hState_.dataPointer()) asr::copyArrayElements(h, hState_);
  if (c.dataPointer() != cState_.dataPointer()) asr::copyArrayElements(c, cState_);
}

DecodeResult RnntDecoder::decode(const MultiArray& encoderOutput, int startFrame, int frameBudget,
                                 bool useAllFrames) {
  const auto frames = static_cast<int>(encoderOutput.shape()[2]);
  const int end = useAllFrames ? frames : std::min(frames, frameBudget);
  DecodeResult result;
  for (int t = startFrame; t < end; ++t) {
    const MultiArray encoderStep = column(encoderOutput, t);
    for (int symbol = 0; symbol < maxSymbolsPerStep; ++symbol) {
      Attempt next = attempt(encoderStep);
      if (next.token == eouId) {
        result.eouDetected = true;
        return result;
      }
      if (next.token == blankId) break;
      if (next.token != eobId) result.tokenIds.push_back(next.token);
      lastToken_ = next.token;
      acceptState(next.decoderOutput);
    }
  }
  return result;
}

}  // namespace vocalframe::eou
