#include "speech/asr/DecoderJointAdapter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "speech/asr/ASRConstants.h"
#include "speech/asr/ASRError.h"
#include "speech/foundation/AppLogger.h"

namespace vocalframe::asr {

using foundation::LoadedModel;
using foundation::MLModel;
using foundation::MultiArray;
using foundation::MultiArrayDataType;
using foundation::TensorDescription;
using foundation::TensorElementType;
using foundation::TensorInput;
using foundation::TensorOutput;

namespace {

constexpr int64_t kUnits = ASRConstants::decoderHiddenSize;
constexpr std::size_t kStateValues = 2 * kUnits;
// Steps whose output the decoder may still join: one per decoder state in use.
// When full, a step no state holds goes first, else the oldest.
constexpr std::size_t kHeldSteps = 64;
// Step numbers travel as floats, which hold every integer below 2^24 exactly.
constexpr uint32_t kStepNumbers = 1u << 24;

// An array over memory the caller keeps alive for the call.
MultiArray borrowed(const void* data, MultiArrayDataType type, std::vector<int64_t> shape) {
  auto* bytes = static_cast<std::byte*>(const_cast<void*>(data));
  const std::shared_ptr<std::byte> none(std::shared_ptr<void>(), bytes);
  int64_t count = 1;
  for (int64_t d : shape) count *= d;
  auto strides = foundation::denseStrides(shape);
  return MultiArray(none, bytes, static_cast<std::size_t>(count) * foundation::elementSize(type), type,
                    std::move(shape), std::move(strides));
}

MultiArray owned(MultiArrayDataType type, std::vector<int64_t> shape) {
  int64_t count = 1;
  for (int64_t d : shape) count *= d;
  const std::size_t size = static_cast<std::size_t>(count) * foundation::elementSize(type);
  std::shared_ptr<std::byte> block(new std::byte[size](), std::default_delete<std::byte[]>());
  auto strides = foundation::denseStrides(shape);
  return MultiArray(block, block.get(), size, type, std::move(shape), std::move(strides));
}

void setInteger(const MultiArray& array, int value) {
  if (array.dataType() == MultiArrayDataType::int64) {
    array.data<int64_t>()[0] = value;
  } else {
    array.data<int32_t>()[0] = value;
  }
}

uint64_t fingerprint(const float* h, const float* c) {
  uint64_t hash = 1469598103934665603ull;
  for (const float* part : {h, c}) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(part);
    for (std::size_t i = 0; i < kStateValues * sizeof(float); ++i)
      hash = (hash ^ bytes[i]) * 1099511628211ull;
  }
  return hash;
}

const TensorDescription* described(const std::vector<TensorDescription>& list, const std::string& name) {
  const auto found = std::ranges::find(list, name, &TensorDescription::name);
  return found == list.end() ? nullptr : &*found;
}

// A token and the state it was fed, as one decoder step saw them.
struct Step {
  uint32_t number = 0;
  int token = 0;
  std::vector<float> h;
  std::vector<float> c;
  // With the graph cut in two: what its prediction part gave the joint part for this step.
  std::map<std::string, MultiArray> prediction;
  uint64_t fed = 0;     // the fingerprint of the state it was fed
  uint64_t result = 0;  // the fingerprint of the state it produced
  // Decoder states whose latest step this is: two states fed alike share one
  // step, and a step from a state's result ends that state's use of it.
  int holders = 1;
};

// The graph cut along its encoder frame: the prediction network (and whatever else does not
// read the frame) runs once per decoder step, the joint once per decision.
struct SplitGraph {
  std::shared_ptr<MLModel> prediction;
  std::shared_ptr<MLModel> joint;
  // The joint part's inputs that the prediction part gives.
  std::vector<std::string> handedOver;
};

bool gives(const MLModel& model, const std::string& name) {
  return described(model.outputDescriptions(), name) != nullptr;
}

// The cut when the runtime can make it and its parts have the roles this adapter gives them:
// the states from the prediction part, the logits from the joint part, and every other input
// of the joint part a graph input or a value of the prediction part.
std::optional<SplitGraph> cutAtTheFrame(MLModel& model) {
  auto parts = model.splitAlong("encoder_outputs");
  if (!parts) return std::nullopt;
  SplitGraph split{std::make_shared<MLModel>(std::move(parts->independent), model.outputContract()),
                   std::make_shared<MLModel>(std::move(parts->dependent), model.outputContract()),
                   {}};
  if (!gives(*split.prediction, "output_states_1") || !gives(*split.prediction, "output_states_2") ||
      !gives(*split.joint, "outputs"))
    return std::nullopt;
  for (const auto& input : split.joint->inputDescriptions()) {
    if (input.name == "encoder_outputs" || described(model.inputDescriptions(), input.name)) continue;
    if (!gives(*split.prediction, input.name)) return std::nullopt;
    split.handedOver.push_back(input.name);
  }
  return split;
}

class Core {
 public:
  Core(std::shared_ptr<MLModel> model, int tokenLogits, int durationLogits)
      : model_(std::move(model)), tokenLogits_(tokenLogits), durationLogits_(durationLogits) {
    // The greedy choice below would take a NaN at index 0 for the best token, and never one
    // elsewhere: every logit is checked as the graph gives it, the states by the logits
    // they lead to.
    model_->expectOutputs({{"outputs", {foundation::OutputKind::logits, {tokenLogits, durationLogits}}},
                           {"output_states_1", foundation::OutputKind::state},
                           {"output_states_2", foundation::OutputKind::state}},
                          [](const std::string& fault) { throw ASRException::processingFailed(fault); });
    split_ = cutAtTheFrame(*model_);
    const auto& inputs = model_->inputDescriptions();
    auto integerInput = [&](const char* name, std::vector<int64_t> shape) {
      const auto* input = described(inputs, name);
      return owned(input && input->elementType == TensorElementType::int64 ? MultiArrayDataType::int64
                                                                           : MultiArrayDataType::int32,
                   std::move(shape));
    };
    targets_ = integerInput("targets", {1, 1});
    targetLength_ = integerInput("target_length", {1});
    setInteger(targetLength_, 1);
    const int64_t width = decoderJointOutputWidth(*model_).value_or(tokenLogits + durationLogits);
    logits_ = owned(MultiArrayDataType::float32, {1, 1, 1, width});
    for (const auto& output : model_->outputDescriptions()) {
      if (output.name == "outputs" || output.name.starts_with("output_states_")) continue;
      std::vector<int64_t> shape = output.shape;
      for (auto& d : shape) d = std::max<int64_t>(d, 1);
      extra_.insert_or_assign(output.name, owned(foundation::arrayDataType(output.elementType), shape));
    }
    // The whole graph is no longer run once it is cut.
    if (split_) model_.reset();
  }

  bool isSplit() const { return split_.has_value(); }

  // Runs the whole graph once; the new states go into `h` and `c` out, the logits into `logits_`.
  void run(const float* encoderFrame, int token, const float* h, const float* c, float* hOut, float* cOut) {
    auto features = graphInputs(token, h, c);
    features.insert_or_assign("encoder_outputs", frame(encoderFrame));
    foundation::PredictionOptions options;
    options.outputBackings = extra_;
    options.outputBackings.insert_or_assign("outputs", logits_);
    options.outputBackings.insert_or_assign("output_states_1", stateArray(hOut));
    options.outputBackings.insert_or_assign("output_states_2", stateArray(cOut));
    model_->prediction(foundation::ZeroCopyFeatureProvider(std::move(features)), options);
  }

  // Runs the prediction part of the cut graph: the new states into `h` and `c` out; returns
  // what the joint part will read of it.
  std::map<std::string, MultiArray> predict(int token, const float* h, const float* c, float* hOut,
                                            float* cOut) {
    foundation::PredictionOptions options;
    options.outputBackings = extra_;
    options.outputBackings.insert_or_assign("output_states_1", stateArray(hOut));
    options.outputBackings.insert_or_assign("output_states_2", stateArray(cOut));
    const auto output = split_->prediction->prediction(
        foundation::ZeroCopyFeatureProvider(graphInputs(token, h, c)), options);
    std::map<std::string, MultiArray> handedOver;
    for (const auto& name : split_->handedOver) handedOver.insert_or_assign(name, *output.featureValue(name));
    return handedOver;
  }

  // Runs the joint part of the cut graph for the step: the logits into `logits_`.
  void join(const float* encoderFrame, const Step& step) {
    auto features = graphInputs(step.token, step.h.data(), step.c.data());
    features.insert(step.prediction.begin(), step.prediction.end());
    features.insert_or_assign("encoder_outputs", frame(encoderFrame));
    foundation::PredictionOptions options;
    options.outputBackings.insert_or_assign("outputs", logits_);
    split_->joint->prediction(foundation::ZeroCopyFeatureProvider(std::move(features)), options);
  }

  uint32_t remember(int token, const float* h, const float* c, const float* hOut, const float* cOut,
                    std::map<std::string, MultiArray> prediction) {
    const uint64_t fed = fingerprint(h, c);
    const auto parent =
        std::ranges::find_if(held_, [&](const Step& s) { return s.holders > 0 && s.result == fed; });
    if (parent != held_.end()) --parent->holders;
    const auto same = std::ranges::find_if(held_, [&](const Step& s) {
      return s.token == token && s.fed == fed && std::equal(s.h.begin(), s.h.end(), h) &&
             std::equal(s.c.begin(), s.c.end(), c);
    });
    if (same != held_.end()) {
      ++same->holders;
      return same->number;
    }
    if (held_.size() == kHeldSteps) {
      const auto unheld = std::ranges::find_if(held_, [](const Step& step) { return step.holders == 0; });
      held_.erase(unheld != held_.end() ? unheld : held_.begin());
    }
    next_ = (next_ + 1) % kStepNumbers;
    held_.push_back({next_, token, std::vector<float>(h, h + kStateValues),
                     std::vector<float>(c, c + kStateValues), std::move(prediction), fed,
                     fingerprint(hOut, cOut), 1});
    return next_;
  }

  const Step& recall(float number, float token) const {
    const auto found = std::ranges::find_if(held_, [&](const Step& step) {
      return static_cast<float>(step.number) == number && static_cast<float>(step.token) == token;
    });
    if (found == held_.end())
      throw ASRException::processingFailed("The decoder step to join is no longer held");
    return *found;
  }

  struct Decision {
    int token = 0;
    float probability = 0;
    int duration = 0;
  };
  Decision decide() const {
    const float* row = logits_.data<float>();
    const float* tokens = row;
    const float* best = std::max_element(tokens, tokens + tokenLogits_);
    double sum = 0;
    for (int i = 0; i < tokenLogits_; ++i) sum += std::exp(static_cast<double>(tokens[i] - *best));
    const float* durations = row + tokenLogits_;
    return {static_cast<int>(best - tokens), static_cast<float>(1.0 / sum),
            static_cast<int>(std::max_element(durations, durations + durationLogits_) - durations)};
  }

  std::mutex lock;
  std::vector<float> silence = std::vector<float>(ASRConstants::encoderHiddenSize, 0.0f);
  std::vector<float> spareH = std::vector<float>(kStateValues);
  std::vector<float> spareC = std::vector<float>(kStateValues);

 private:
  // The graph's inputs but the encoder frame.
  std::map<std::string, MultiArray> graphInputs(int token, const float* h, const float* c) const {
    setInteger(targets_, token);
    return {{"targets", targets_},
            {"target_length", targetLength_},
            {"input_states_1", stateArray(h)},
            {"input_states_2", stateArray(c)}};
  }
  static MultiArray stateArray(const float* values) {
    return borrowed(values, MultiArrayDataType::float32, {2, 1, kUnits});
  }
  static MultiArray frame(const float* values) {
    return borrowed(values, MultiArrayDataType::float32, {1, ASRConstants::encoderHiddenSize, 1});
  }

  std::shared_ptr<MLModel> model_;  // null once the graph is cut
  std::optional<SplitGraph> split_;
  int tokenLogits_;
  int durationLogits_;
  MultiArray targets_ = owned(MultiArrayDataType::int32, {1, 1});
  MultiArray targetLength_ = owned(MultiArrayDataType::int32, {1});
  MultiArray logits_ = owned(MultiArrayDataType::float32, {1});
  std::map<std::string, MultiArray> extra_;
  std::deque<Step> held_;  // guarded by lock
  uint32_t next_ = 0;      // guarded by lock
};

const void* inputData(std::span<const TensorInput> inputs, const char* name) {
  const auto found = std::ranges::find(inputs, name, &TensorInput::name);
  return found->data;
}

void* outputData(std::span<const TensorOutput> outputs, const char* name, void* spare) {
  const auto found = std::ranges::find(outputs, name, &TensorOutput::name);
  return found == outputs.end() ? spare : found->data;
}

class Face : public LoadedModel {
 public:
  Face(std::shared_ptr<Core> core, std::vector<TensorDescription> inputs,
       std::vector<TensorDescription> outputs)
      : core_(std::move(core)), inputs_(std::move(inputs)), outputs_(std::move(outputs)) {}
  const std::vector<TensorDescription>& inputDescriptions() const override { return inputs_; }
  const std::vector<TensorDescription>& outputDescriptions() const override { return outputs_; }

 protected:
  std::shared_ptr<Core> core_;

 private:
  std::vector<TensorDescription> inputs_;
  std::vector<TensorDescription> outputs_;
};

// targets, target_length, h_in, c_in -> "decoder" (the step's number and
// token, for the joint to find the step by), h_out, c_out.
class DecoderFace : public Face {
 public:
  using Face::Face;
  void run(std::span<const TensorInput> inputs, std::span<const TensorOutput> outputs) override {
    foundation::validateCall(inputDescriptions(), outputDescriptions(), inputs, outputs);
    std::lock_guard guard(core_->lock);
    const int token = *static_cast<const int32_t*>(inputData(inputs, "targets"));
    const auto* h = static_cast<const float*>(inputData(inputs, "h_in"));
    const auto* c = static_cast<const float*>(inputData(inputs, "c_in"));
    auto* hOut = static_cast<float*>(outputData(outputs, "h_out", core_->spareH.data()));
    auto* cOut = static_cast<float*>(outputData(outputs, "c_out", core_->spareC.data()));
    std::map<std::string, MultiArray> prediction;
    if (core_->isSplit()) {
      prediction = core_->predict(token, h, c, hOut, cOut);
    } else {
      core_->run(core_->silence.data(), token, h, c, hOut, cOut);
    }
    const uint32_t number = core_->remember(token, h, c, hOut, cOut, std::move(prediction));
    if (auto* step = static_cast<float*>(outputData(outputs, "decoder", nullptr))) {
      std::fill(step, step + kUnits, 0.0f);
      step[0] = static_cast<float>(number);
      step[1] = static_cast<float>(token);
    }
  }
};

// encoder_step, decoder_step -> token_id, token_prob, duration (a bin index).
class JointFace : public Face {
 public:
  using Face::Face;
  void run(std::span<const TensorInput> inputs, std::span<const TensorOutput> outputs) override {
    foundation::validateCall(inputDescriptions(), outputDescriptions(), inputs, outputs);
    std::lock_guard guard(core_->lock);
    const auto* step = static_cast<const float*>(inputData(inputs, "decoder_step"));
    const Step& fed = core_->recall(step[0], step[1]);
    const auto* frame = static_cast<const float*>(inputData(inputs, "encoder_step"));
    if (core_->isSplit()) {
      core_->join(frame, fed);
    } else {
      core_->run(frame, fed.token, fed.h.data(), fed.c.data(), core_->spareH.data(), core_->spareC.data());
    }
    const auto decision = core_->decide();
    if (auto* token = static_cast<int32_t*>(outputData(outputs, "token_id", nullptr)))
      *token = decision.token;
    if (auto* probability = static_cast<float*>(outputData(outputs, "token_prob", nullptr)))
      *probability = decision.probability;
    if (auto* duration = static_cast<int32_t*>(outputData(outputs, "duration", nullptr)))
      *duration = decision.duration;
  }
};

}  // namespace

std::optional<int64_t> decoderJointOutputWidth(const MLModel& decoderJoint) {
  const auto* outputs = described(decoderJoint.outputDescriptions(), "outputs");
  if (!outputs || outputs->shape.empty() || outputs->shape.back() < 0) return std::nullopt;
  return outputs->shape.back();
}

DecoderJointModels adaptDecoderJoint(std::shared_ptr<MLModel> decoderJoint, int tokenLogits,
                                     int durationLogits) {
  // The two faces' faults are the graph's: they name it.
  const foundation::OutputContract faces{.model = decoderJoint->outputContract().model};
  auto core = std::make_shared<Core>(std::move(decoderJoint), tokenLogits, durationLogits);
  foundation::AppLogger("DecoderJoint")
      .info(core->isSplit() ? "The decoder-and-joint graph runs as its prediction and joint parts"
                            : "The decoder-and-joint graph runs whole at every step");
  constexpr auto f32 = TensorElementType::float32;
  constexpr auto i32 = TensorElementType::int32;
  const std::vector<int64_t> state = {2, 1, kUnits};
  const std::vector<int64_t> one = {1, 1, 1};
  auto decoder = std::make_unique<DecoderFace>(
      core,
      std::vector<TensorDescription>{
          {"targets", i32, {1, 1}}, {"target_length", i32, {1}}, {"h_in", f32, state}, {"c_in", f32, state}},
      std::vector<TensorDescription>{
          {"decoder", f32, {1, kUnits, 1}}, {"h_out", f32, state}, {"c_out", f32, state}});
  auto joint = std::make_unique<JointFace>(
      core,
      std::vector<TensorDescription>{{"encoder_step", f32, {1, ASRConstants::encoderHiddenSize, 1}},
                                     {"decoder_step", f32, {1, kUnits, 1}}},
      std::vector<TensorDescription>{
          {"token_id", i32, one}, {"token_prob", f32, one}, {"duration", i32, one}});
  return {std::make_shared<MLModel>(std::move(decoder), faces),
          std::make_shared<MLModel>(std::move(joint), faces)};
}

}  // namespace vocalframe::asr
