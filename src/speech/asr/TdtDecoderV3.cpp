#include "speech/asr/TdtDecoderV3.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "speech/asr/ASRConstants.h"
#include "speech/asr/ASRError.h"
#include "speech/asr/EncoderFrameView.h"
#include "speech/foundation/ANEMemoryUtils.h"
#include "speech/foundation/ANEOptimizer.h"

namespace vocalframe::asr {

using foundation::FeatureProvider;
using foundation::MLModel;
using foundation::MultiArray;
using foundation::MultiArrayDataType;
using foundation::ZeroCopyFeatureProvider;

namespace {

// The joint's input: its two arrays, refilled before every step.
class ReusableJointInput : public FeatureProvider {
 public:
  ReusableJointInput(MultiArray encoderStep, MultiArray decoderStep)
      : encoderStep(std::move(encoderStep)), decoderStep(std::move(decoderStep)) {}
  std::set<std::string> featureNames() const override { return {"encoder_step", "decoder_step"}; }
  std::optional<MultiArray> featureValue(const std::string& name) const override {
    if (name == "encoder_step") return encoderStep;
    if (name == "decoder_step") return decoderStep;
    return std::nullopt;
  }
  MultiArray encoderStep;
  MultiArray decoderStep;
};

MultiArray workArray(const std::vector<int64_t>& shape, MultiArrayDataType type) {
  return foundation::ANEMemoryUtils::createAlignedArray(shape, type, true);
}

struct JointDecision {
  int token = 0;
  float confidence = 0;
  int duration = 0;
};

// The arrays and models of one decode call.
class DecodeCall {
 public:
  DecodeCall(const TdtConfig& config, MLModel& decoderModel, MLModel& jointModel, TdtDecoderState& state)
      : config(config),
        decoderModel(decoderModel),
        jointModel(jointModel),
        state(state),
        targets(workArray({1, 1}, MultiArrayDataType::int32)),
        targetLength(workArray({1}, MultiArrayDataType::int32)),
        joint(foundation::ANEOptimizer::createAlignedArray({1, ASRConstants::encoderHiddenSize, 1},
                                                           MultiArrayDataType::float32),
              foundation::ANEOptimizer::createAlignedArray({1, ASRConstants::decoderHiddenSize, 1},
                                                           MultiArrayDataType::float32)),
        tokenIdBacking(workArray({1, 1, 1}, MultiArrayDataType::int32)),
        tokenProbBacking(workArray({1, 1, 1}, MultiArrayDataType::float32)),
        durationBacking(workArray({1, 1, 1}, MultiArrayDataType::int32)) {
    targetLength.data<int32_t>()[0] = 1;
  }

  int64_t encoderDestinationStride() const { return joint.encoderStep.strides()[1]; }
  float* encoderDestination() const { return joint.encoderStep.data<float>(); }

  MultiArray decoderStep(int token) {
    targets.data<int32_t>()[0] = token;
    const ZeroCopyFeatureProvider input({{"targets", targets},
                                         {"target_length", targetLength},
                                         {"h_in", state.hiddenState()},
                                         {"c_in", state.cellState()}});
    options.outputBackings = {{"h_out", state.nextHiddenState()}, {"c_out", state.nextCellState()}};
    const auto output = decoderModel.prediction(input, options);
    state.update(output);
    return TdtDecoderV3::extractFeatureValue(output, "decoder", "Invalid decoder output");
  }

  void setProjection(const MultiArray& decoderOutput) {
    TdtDecoderV3::prepareDecoderProjection(decoderOutput, joint.decoderStep);
  }

  JointDecision jointStep() {
    foundation::ANEOptimizer::prefetch(joint.encoderStep);
    foundation::ANEOptimizer::prefetch(joint.decoderStep);
    options.outputBackings = {
        {"token_id", tokenIdBacking}, {"token_prob", tokenProbBacking}, {"duration", durationBacking}};
    const auto output = jointModel.prediction(joint, options);
    std::array<MultiArray*, 3> results{};
    std::array<std::optional<MultiArray>, 3> values;
    int i = 0;
    for (const char* name : {"token_id", "token_prob", "duration"}) {
      values[i] = output.featureValue(name);
      if (!values[i])
        throw ASRException::processingFailed(std::string("Joint decision output missing ") + name);
      results[i] = &*values[i];
      ++i;
    }
    for (const auto* result : results) {
      if (result->count() != 1)
        throw ASRException::processingFailed("Joint decision returned unexpected tensor shapes");
    }
    const float probability = results[1]->data<float>()[0];
    JointDecision decision;
    decision.token = results[0]->data<int32_t>()[0];
    decision.confidence = std::isfinite(probability) ? std::min(std::max(probability, 0.0f), 1.0f) : 0.0f;
    decision.duration = TdtDecoderV3::mapDurationBin(results[2]->data<int32_t>()[0], config.durationBins);
    return decision;
  }

  const TdtConfig& config;
  MLModel& decoderModel;
  MLModel& jointModel;
  TdtDecoderState& state;
  foundation::PredictionOptions options;
  MultiArray targets;
  MultiArray targetLength;
  ReusableJointInput joint;
  MultiArray tokenIdBacking;
  MultiArray tokenProbBacking;
  MultiArray durationBacking;
};

void emit(TdtHypothesis& hypothesis, const JointDecision& decision, int frame) {
  hypothesis.ySequence.push_back(decision.token);
  hypothesis.timestamps.push_back(frame);
  hypothesis.tokenConfidences.push_back(decision.confidence);
  hypothesis.score += decision.confidence;
  hypothesis.lastToken = decision.token;
}

// The greedy walk over one window's frames, then the last window's flush.
struct WindowDecode {
  DecodeCall& call;
  const EncoderFrameView& view;
  TdtHypothesis& hypothesis;
  const foundation::AppLogger& logger;
  int length;  // L: frames decoded
  int offset;  // G: added to every token's frame
  std::optional<MultiArray> cached;

  int blank() const { return call.config.blankId; }
  int advanceFor(const JointDecision& d) const {
    return d.token == blank() ? std::max(d.duration, 1) : d.duration;
  }
  JointDecision decideAt(int frame) {
    view.copyFrame(frame, call.encoderDestination(), call.encoderDestinationStride());
    return call.jointStep();
  }
  void emitAndFeed(const JointDecision& decision, int frame) {
    emit(hypothesis, decision, frame + offset);
    cached = call.decoderStep(decision.token);
    call.state.predictorOutput = cached;
  }

  // Returns the time index the loop ended at (at or past L, or inside the
  // window when the token cap stopped it).
  int mainLoop(int t, int feed) {
    const TdtConfig& tdt = call.config;
    // At most two tokens leave one frame, so a cap below 2 x L could only cut speech.
    const int tokenCap = std::max(tdt.maxTokensPerChunk, 2 * length);
    int emitted = 0;
    int emissionFrame = -1;
    int emissionsAtFrame = 0;
    int safe = std::min(t, length - 1);
    do {
      call.setProjection(cached ? *cached : call.decoderStep(feed));
      JointDecision decision = decideAt(safe);
      int advance = advanceFor(decision);
      if (decision.token != blank() && decision.duration == 0 && t == emissionFrame && emissionsAtFrame > 0) {
        advance = 1;
      }
      int labelFrame = t;
      int next = t + advance;
      // Blanks only repeat the joint: the decoder network runs on tokens alone.
      while (decision.token == blank() && next < length) {
        labelFrame = next;
        decision = decideAt(next);
        next = labelFrame + advanceFor(decision);
      }
      safe = std::min(next, length - 1);
      if (next >= length) return next;
      if (++emitted > tokenCap) {
        logger.warning("Decoder reached its cap of " + std::to_string(tokenCap) + " tokens in one window");
        return next;
      }
      emitAndFeed(decision, labelFrame);
      feed = decision.token;

      bool forced = false;
      if (labelFrame == emissionFrame) {
        forced = ++emissionsAtFrame >= tdt.maxSymbolsPerStep;
      } else if (tdt.maxSymbolsPerStep <= 1) {
        forced = true;
      } else {
        emissionFrame = labelFrame;
        emissionsAtFrame = 1;
      }
      t = next;
      if (forced) {
        t = std::min(next + 1, length - 1);
        safe = t;
        emissionFrame = -1;
        emissionsAtFrame = 0;
      }
    } while (t < length);
    return t;
  }

  // The end of a recording: looks again at the frames from t, the last frame
  // and the one before, for tokens the main loop withheld.
  void flush(int t) {
    const TdtConfig& tdt = call.config;
    const int last = static_cast<int>(view.count()) - 1;
    int u = t;
    int blanks = 0;
    for (int i = 0; i < tdt.maxSymbolsPerStep && blanks < tdt.consecutiveBlankLimit; ++i) {
      call.setProjection(cached ? *cached : call.decoderStep(hypothesis.lastToken.value_or(blank())));
      const std::array<int, 3> frames = {std::min(u, last), std::min(length - 1, last),
                                         std::min(std::max(length - 2, 0), last)};
      const JointDecision decision = decideAt(frames[static_cast<std::size_t>(i % 3)]);
      if (decision.token != blank()) {
        emitAndFeed(decision, std::min(u, length - 1));
        blanks = 0;
      } else {
        ++blanks;
      }
      u = std::min(u + std::max(decision.duration, 1), length);
    }
    cached.reset();
    call.state.predictorOutput.reset();
  }
};

TdtHypothesis emptyHypothesis(const TdtDecoderState& state) {
  TdtHypothesis hypothesis;
  hypothesis.decState = state;
  return hypothesis;
}

}  // namespace

TdtDecoderV3::TdtDecoderV3(foundation::AppLogger logger, ASRConfig config)
    : logger_(std::move(logger)), config_(std::move(config)) {}

TdtHypothesis TdtDecoderV3::decode(const MultiArray& encoderOutput, int encoderSequenceLength,
                                   int validFrames, MLModel& decoderModel, MLModel& jointModel,
                                   TdtDecoderState& state, int contextFrames, bool isLastChunk,
                                   int globalFrameOffset) {
  const TdtConfig& tdt = config_.tdtConfig();
  const int blank = tdt.blankId;
  if (encoderSequenceLength < 2) return emptyHypothesis(state);
  const EncoderFrameView view(encoderOutput, encoderSequenceLength);

  TdtHypothesis hypothesis;
  hypothesis.decState = state;
  hypothesis.lastToken = state.lastToken;

  int t = 0;
  if (!state.timeJump) {
    t = contextFrames;
  } else if (*state.timeJump == 0 && contextFrames == 0) {
    t = 25;
  } else {
    t = std::max(0, *state.timeJump + contextFrames);
  }
  const int length = std::min(validFrames, encoderSequenceLength);
  if (t >= length) return emptyHypothesis(state);

  DecodeCall call(tdt, decoderModel, jointModel, state);
  if (!state.lastToken && !state.predictorOutput) {
    state.zeroRecurrentState();
    state.predictorOutput = call.decoderStep(blank);
  }
  WindowDecode window{call, view, hypothesis, logger_, length, globalFrameOffset, state.predictorOutput};
  t = window.mainLoop(t, state.lastToken.value_or(blank));
  if (isLastChunk && tdt.maxSymbolsPerStep >= 1) window.flush(t);

  // The recurrent arrays are shared with the hypothesis's copy and already current.
  state.lastToken = hypothesis.lastToken;
  if (state.lastToken &&
      std::ranges::find(kBoundaryTokenIds, *state.lastToken) != std::end(kBoundaryTokenIds)) {
    state.predictorOutput.reset();
  }
  state.timeJump = isLastChunk ? std::nullopt : std::optional<int>(t - length);
  return hypothesis;
}

void TdtDecoderV3::prepareDecoderProjection(const MultiArray& source, const MultiArray& destination) {
  const auto& shape = source.shape();
  if (shape.size() != 3)
    throw ASRException::processingFailed("Invalid decoder projection rank: " + shapeList(shape));
  if (shape[0] != 1) {
    throw ASRException::processingFailed("Unsupported decoder batch dimension: " + std::to_string(shape[0]));
  }
  if (source.dataType() != MultiArrayDataType::float32) {
    throw ASRException::processingFailed("Unsupported decoder projection type: " +
                                         dataTypeDescription(source.dataType()));
  }
  const std::vector<int64_t> expected = {1, ASRConstants::decoderHiddenSize, 1};
  if (destination.dataType() != MultiArrayDataType::float32 || destination.shape() != expected) {
    throw ASRException::processingFailed("Prepared decoder step shape mismatch: " +
                                         multiArrayShapeDescription(destination));
  }
  int hiddenAxis = 0;
  int timeAxis = 0;
  if (shape[2] == ASRConstants::decoderHiddenSize) {
    hiddenAxis = 2;
    timeAxis = 1;
  } else if (shape[1] == ASRConstants::decoderHiddenSize) {
    hiddenAxis = 1;
    timeAxis = 2;
  } else {
    throw ASRException::processingFailed("Decoder projection hidden size mismatch: " + shapeList(shape));
  }
  if (shape[static_cast<std::size_t>(timeAxis)] != 1) {
    throw ASRException::processingFailed("Decoder projection time axis must be 1: " + shapeList(shape));
  }
  const int64_t destinationStride = destination.strides()[1];
  if (destinationStride > std::numeric_limits<int32_t>::max()) {
    throw ASRException::processingFailed("Decoder destination stride exceeds supported range");
  }
  const int64_t h = source.strides()[static_cast<std::size_t>(hiddenAxis)];
  const int64_t r = source.strides()[static_cast<std::size_t>(timeAxis)];
  const int64_t w = source.strides()[0];
  const int64_t base =
      (w < 0 ? w * (shape[0] - 1) : 0) + (r < 0 ? r * (shape[static_cast<std::size_t>(timeAxis)] - 1) : 0);
  const int64_t lastRead = base + (ASRConstants::decoderHiddenSize - 1) * h;
  const int64_t elements = static_cast<int64_t>(source.spanBytes() / sizeof(float));
  if (std::min(base, lastRead) < 0 || std::max(base, lastRead) >= std::max(elements, source.count())) {
    throw ASRException::processingFailed("Decoder projection stride exceeds buffer bounds");
  }
  if (!(h == 1 && destinationStride == 1) && h > std::numeric_limits<int32_t>::max()) {
    throw ASRException::processingFailed("Decoder projection stride exceeds supported range");
  }
  stridedCopy(source.data<float>() + base, h, destination.data<float>(), destinationStride,
              ASRConstants::decoderHiddenSize);
}

int TdtDecoderV3::mapDurationBin(int index, const std::vector<int>& bins) {
  if (index < 0 || index >= static_cast<int>(bins.size())) {
    throw ASRException::processingFailed("Duration bin index out of range: " + std::to_string(index));
  }
  return bins[static_cast<std::size_t>(index)];
}

MultiArray TdtDecoderV3::extractFeatureValue(const FeatureProvider& output, const std::string& name,
                                             const std::string& message) {
  auto value = output.featureValue(name);
  if (!value) throw ASRException::processingFailed(message);
  return *value;
}

std::string multiArrayShapeDescription(const MultiArray& array) {
  std::string text;
  for (std::size_t i = 0; i < array.shape().size(); ++i)
    text += (i ? "x" : "") + std::to_string(array.shape()[i]);
  return text;
}

}  // namespace vocalframe::asr
