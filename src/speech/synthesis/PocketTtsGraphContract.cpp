#include "speech/synthesis/PocketTtsGraphContract.h"

#include <algorithm>
#include <map>

#include "speech/foundation/GraphContract.h"
#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/PocketTtsConstants.h"

namespace vocalframe::synthesis::PocketTtsGraphContract {
namespace {

using foundation::shapeText;
using foundation::TensorDescription;
using foundation::TensorElementType;

constexpr auto f32 = TensorElementType::float32;
constexpr auto i64 = TensorElementType::int64;
constexpr int64_t kFree = -1;  // any length
constexpr int64_t kModel = PocketTtsConstants::modelDim;
constexpr int64_t kLatent = PocketTtsConstants::latentDim;

struct Contract {
  foundation::ModelContract tensors;
  bool carriesState = false;
};

const Contract& contract(Graph graph) {
  using Shape = std::vector<int64_t>;
  static const std::map<Graph, Contract> contracts{
      {Graph::textConditioner,
       {{{{"token_ids", i64, Shape{1, kFree}}}, {{"embeddings", f32, Shape{1, kFree, kModel}}}}}},
      {Graph::flowLmMain,
       {{{{"sequence", f32, Shape{1, kFree, kLatent}}, {"text_embeddings", f32, Shape{1, kFree, kModel}}},
         {{"conditioning", f32, Shape{1, kModel}}, {"eos_logit", f32, Shape{1, 1}}}},
        true}},
      // The step runs the flow net on one row at a time.
      {Graph::flowLmFlow,
       {{{{"c", f32, Shape{1, kModel}},
          {"s", f32, Shape{1, 1}},
          {"t", f32, Shape{1, 1}},
          {"x", f32, Shape{1, kLatent}}},
         {{"flow_dir", f32, Shape{1, kLatent}}}}}},
      // The decoder's frame is taken whatever its rank (`checkAudioFrame`).
      {Graph::mimiDecoder,
       {{{{"latent", f32, Shape{1, kFree, kLatent}}}, {{"audio_frame", f32, std::nullopt}}}, true}},
      {Graph::mimiEncoder,
       {{{{"audio", f32, Shape{1, 1, kFree}}}, {{"latents", f32, Shape{1, kFree, kModel}}}}}},
  };
  return contracts.at(graph);
}

const TensorDescription* find(const std::vector<TensorDescription>& descriptions, const std::string& name) {
  const auto found = std::find_if(descriptions.begin(), descriptions.end(),
                                  [&](const TensorDescription& d) { return d.name == name; });
  return found == descriptions.end() ? nullptr : &*found;
}

// A state output may leave a length free that its input fixes (the exporter slices the
// last frames under a free axis); the actual lengths are checked at the first call.
bool carriesStateOf(const TensorDescription& output, const TensorDescription& input) {
  return output.elementType == input.elementType && foundation::shapesAgree(output.shape, input.shape);
}

bool isStateOutput(const std::string& name) {
  return name.starts_with("out_") && isStateInput(name.substr(4));
}

void checkStates(const foundation::MLModel& model, const std::string& file) {
  const auto& inputs = model.inputDescriptions();
  const auto& outputs = model.outputDescriptions();
  std::size_t states = 0;
  std::vector<foundation::DeclaredArray> startArrays;
  for (const auto& input : inputs) {
    if (!isStateInput(input.name)) continue;
    ++states;
    const TensorDescription* output = find(outputs, stateOutput(input.name));
    if (output == nullptr) {
      throw PocketTTSException::contractMismatch(file + " has no output \"" + stateOutput(input.name) +
                                                 "\" for its state input \"" + input.name + "\"");
    }
    if (!carriesStateOf(*output, input)) {
      throw PocketTTSException::contractMismatch(file + ": output \"" + output->name + "\" " +
                                                 shapeText(output->shape) + " differs from its state input " +
                                                 shapeText(input.shape) +
                                                 " in element type, rank or a fixed length");
    }
    startArrays.push_back({input.name, input.elementType, startShape(input.shape)});
  }
  try {
    foundation::requireBoundedArrays(startArrays, file);
  } catch (const foundation::GraphContractMismatch& mismatch) {
    throw PocketTTSException::contractMismatch(mismatch.what());
  }
  for (std::size_t i = 0; i < states; ++i) {
    if (find(inputs, "state_" + std::to_string(i)) == nullptr) {
      throw PocketTTSException::contractMismatch(file + " numbers its " + std::to_string(states) +
                                                 " state inputs with a gap: it has no \"state_" +
                                                 std::to_string(i) + "\"");
    }
  }
  for (const auto& output : outputs) {
    if (isStateOutput(output.name) && find(inputs, output.name.substr(4)) == nullptr) {
      throw PocketTTSException::contractMismatch(file + " has no state input \"" + output.name.substr(4) +
                                                 "\" for its output \"" + output.name + "\"");
    }
  }
}

// The decoder is fed one latent: its frame output must be able to hold one frame.
void checkAudioFrame(const foundation::MLModel& model, const std::string& file) {
  const TensorDescription* frame = find(model.outputDescriptions(), "audio_frame");
  const foundation::ModelContract oneFrame{{}, {{"audio_frame", f32, audioFrameShape(frame->shape.size())}}};
  if (auto mismatch = foundation::contractMismatch(model, file, oneFrame))
    throw PocketTTSException::contractMismatch(*mismatch);
}

}  // namespace

bool isStateInput(const std::string& name) {
  if (!name.starts_with("state_") || name.size() == 6) return false;
  const std::string digits = name.substr(6);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         (digits.size() == 1 || digits.front() != '0');
}

std::string stateOutput(const std::string& stateInput) { return "out_" + stateInput; }

std::vector<int64_t> audioFrameShape(std::size_t rank) {
  std::vector<int64_t> shape(std::max<std::size_t>(rank, 1), 1);
  shape.back() = PocketTtsConstants::samplesPerFrame;
  return shape;
}

std::vector<int64_t> startShape(std::vector<int64_t> declared) {
  for (int64_t& d : declared) {
    if (d < 0) d = kStartLength;
  }
  return declared;
}

void check(const foundation::MLModel& model, Graph graph, const std::string& file) {
  const Contract& wanted = contract(graph);
  if (auto mismatch = foundation::contractMismatch(model, file, wanted.tensors))
    throw PocketTTSException::contractMismatch(*mismatch);
  // Every input must be one its callers feed.
  for (const auto& input : model.inputDescriptions()) {
    const auto& fed = wanted.tensors.inputs;
    const bool known =
        std::any_of(fed.begin(), fed.end(),
                    [&](const foundation::TensorContract& t) { return input.name == t.name; }) ||
        (wanted.carriesState && isStateInput(input.name));
    if (!known) {
      throw PocketTTSException::contractMismatch(file + " has an input \"" + input.name +
                                                 "\" that no caller feeds");
    }
  }
  if (graph == Graph::mimiDecoder) checkAudioFrame(model, file);
  if (wanted.carriesState) checkStates(model, file);
}

}  // namespace vocalframe::synthesis::PocketTtsGraphContract
