#include "speech/synthesis/PocketTtsGraphContract.h"

#include <algorithm>
#include <map>

#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/PocketTtsConstants.h"

namespace vocalframe::synthesis::PocketTtsGraphContract {
namespace {

using foundation::TensorDescription;
using foundation::TensorElementType;

constexpr auto f32 = TensorElementType::float32;
constexpr auto i64 = TensorElementType::int64;
constexpr int64_t kFree = -1;  // any length
constexpr int64_t kModel = PocketTtsConstants::modelDim;
constexpr int64_t kLatent = PocketTtsConstants::latentDim;

struct Tensor {
  const char* name;
  TensorElementType type;
  std::vector<int64_t> dims;
};

struct Contract {
  std::vector<Tensor> inputs;
  std::vector<Tensor> outputs;
  bool carriesState = false;
};

const Contract& contract(Graph graph) {
  static const std::map<Graph, Contract> contracts{
      {Graph::textConditioner, {{{"token_ids", i64, {1, kFree}}}, {{"embeddings", f32, {1, kFree, kModel}}}}},
      {Graph::flowLmMain,
       {{{"sequence", f32, {1, kFree, kLatent}}, {"text_embeddings", f32, {1, kFree, kModel}}},
        {{"conditioning", f32, {1, kModel}}, {"eos_logit", f32, {1, 1}}},
        true}},
      {Graph::flowLmFlow,
       {{{"c", f32, {kFree, kModel}},
         {"s", f32, {kFree, 1}},
         {"t", f32, {kFree, 1}},
         {"x", f32, {kFree, kLatent}}},
        {{"flow_dir", f32, {kFree, kLatent}}}}},
      {Graph::mimiDecoder, {{{"latent", f32, {1, kFree, kLatent}}}, {{"audio_frame", f32, {}}}, true}},
      {Graph::mimiEncoder, {{{"audio", f32, {1, 1, kFree}}}, {{"latents", f32, {1, kFree, kModel}}}}},
  };
  return contracts.at(graph);
}

std::string names(const std::vector<TensorDescription>& descriptions) {
  std::string list;
  for (const auto& d : descriptions) list += (list.empty() ? "" : ", ") + d.name;
  return list;
}

const TensorDescription* find(const std::vector<TensorDescription>& descriptions, const std::string& name) {
  const auto found = std::find_if(descriptions.begin(), descriptions.end(),
                                  [&](const TensorDescription& d) { return d.name == name; });
  return found == descriptions.end() ? nullptr : &*found;
}

std::string shapeText(const std::vector<int64_t>& dims) {
  std::string text = "[";
  for (std::size_t i = 0; i < dims.size(); ++i)
    text += (i ? ", " : "") + (dims[i] < 0 ? std::string("?") : std::to_string(dims[i]));
  return text + "]";
}

// An empty `dims` leaves the rank free.
void checkTensor(const std::vector<TensorDescription>& declared, const Tensor& wanted, const char* kind,
                 const std::string& file) {
  const TensorDescription* found = find(declared, wanted.name);
  if (found == nullptr) {
    throw PocketTTSException::contractMismatch(file + " has no " + kind + " \"" + wanted.name +
                                               "\" (it has: " + names(declared) + ")");
  }
  bool fits =
      found->elementType == wanted.type && (wanted.dims.empty() || found->shape.size() == wanted.dims.size());
  for (std::size_t i = 0; fits && i < wanted.dims.size(); ++i)
    fits = wanted.dims[i] == kFree || found->shape[i] < 0 || found->shape[i] == wanted.dims[i];
  if (!fits) {
    throw PocketTTSException::contractMismatch(
        file + ": " + kind + " \"" + wanted.name + "\" is " +
        std::string(foundation::name(found->elementType)) + " " + shapeText(found->shape) + ", not " +
        std::string(foundation::name(wanted.type)) + " " +
        (wanted.dims.empty() ? "of any shape" : shapeText(wanted.dims)));
  }
}

bool isStateOutput(const std::string& name) {
  return name.starts_with("out_") && isStateInput(name.substr(4));
}

void checkStates(const foundation::MLModel& model, const std::string& file) {
  const auto& inputs = model.inputDescriptions();
  const auto& outputs = model.outputDescriptions();
  std::size_t states = 0;
  for (const auto& input : inputs) {
    if (!isStateInput(input.name)) continue;
    ++states;
    const TensorDescription* output = find(outputs, stateOutput(input.name));
    if (output == nullptr) {
      throw PocketTTSException::contractMismatch(file + " has no output \"" + stateOutput(input.name) +
                                                 "\" for its state input \"" + input.name + "\"");
    }
    if (output->elementType != input.elementType || output->shape != input.shape) {
      throw PocketTTSException::contractMismatch(file + ": output \"" + output->name +
                                                 "\" differs from its state input in element type or shape");
    }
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

}  // namespace

bool isStateInput(const std::string& name) {
  if (!name.starts_with("state_") || name.size() == 6) return false;
  const std::string digits = name.substr(6);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         (digits.size() == 1 || digits.front() != '0');
}

std::string stateOutput(const std::string& stateInput) { return "out_" + stateInput; }

void check(const foundation::MLModel& model, Graph graph, const std::string& file) {
  const Contract& wanted = contract(graph);
  for (const Tensor& input : wanted.inputs) checkTensor(model.inputDescriptions(), input, "input", file);
  for (const Tensor& output : wanted.outputs) checkTensor(model.outputDescriptions(), output, "output", file);
  // Every input must be one its callers feed.
  for (const auto& input : model.inputDescriptions()) {
    const bool known = std::any_of(wanted.inputs.begin(), wanted.inputs.end(),
                                   [&](const Tensor& t) { return input.name == t.name; }) ||
                       (wanted.carriesState && isStateInput(input.name));
    if (!known) {
      throw PocketTTSException::contractMismatch(file + " has an input \"" + input.name +
                                                 "\" that no caller feeds");
    }
  }
  if (wanted.carriesState) checkStates(model, file);
}

}  // namespace vocalframe::synthesis::PocketTtsGraphContract
