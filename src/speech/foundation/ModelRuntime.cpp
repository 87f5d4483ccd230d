#include "speech/foundation/ModelRuntime.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <set>

namespace vocalframe::foundation {
namespace {

std::string shapeText(const std::vector<int64_t>& shape) {
  std::string text = "[";
  for (std::size_t k = 0; k < shape.size(); ++k) {
    if (k > 0) text += ", ";
    text += shape[k] < 0 ? std::string("?") : std::to_string(shape[k]);
  }
  return text + "]";
}

[[noreturn]] void fail(ModelRuntimeError error, std::string detail) {
  throw ModelRuntimeException(error, std::move(detail));
}

const TensorDescription* findDescription(const std::vector<TensorDescription>& descriptions,
                                         const std::string& name) {
  auto found = std::find_if(descriptions.begin(), descriptions.end(),
                            [&](const TensorDescription& d) { return d.name == name; });
  return found == descriptions.end() ? nullptr : &*found;
}

template <typename Tensor>
void checkTensor(const TensorDescription& declared, const Tensor& tensor, const char* role) {
  if (tensor.elementType != declared.elementType) {
    fail(ModelRuntimeError::elementTypeMismatch,
         std::string(role) + " \"" + tensor.name + "\" is " + std::string(name(tensor.elementType)) +
             ", the model expects " + std::string(name(declared.elementType)));
  }
  bool shapeFits = tensor.shape.size() == declared.shape.size();
  for (std::size_t k = 0; shapeFits && k < tensor.shape.size(); ++k) {
    shapeFits = tensor.shape[k] >= 0 && (declared.shape[k] < 0 || declared.shape[k] == tensor.shape[k]);
  }
  if (!shapeFits) {
    fail(ModelRuntimeError::shapeMismatch, std::string(role) + " \"" + tensor.name + "\" has shape " +
                                               shapeText(tensor.shape) + ", the model expects " +
                                               shapeText(declared.shape));
  }
  const int64_t count =
      std::accumulate(tensor.shape.begin(), tensor.shape.end(), int64_t{1}, std::multiplies<>());
  const std::size_t expected = static_cast<std::size_t>(count) * byteSize(tensor.elementType);
  if (tensor.byteCount != expected || (expected > 0 && tensor.data == nullptr)) {
    fail(ModelRuntimeError::bufferSizeMismatch,
         std::string(role) + " \"" + tensor.name + "\" has " + std::to_string(tensor.byteCount) +
             " bytes for shape " + shapeText(tensor.shape) + ", which needs " + std::to_string(expected));
  }
}

bool overlaps(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) {
  if (aBytes == 0 || bBytes == 0) return false;
  auto begin = reinterpret_cast<std::uintptr_t>(a);
  auto otherBegin = reinterpret_cast<std::uintptr_t>(b);
  return begin < otherBegin + bBytes && otherBegin < begin + aBytes;
}

}  // namespace

std::size_t byteSize(TensorElementType type) {
  switch (type) {
    case TensorElementType::float16:
      return 2;
    case TensorElementType::int64:
      return 8;
    case TensorElementType::float32:
    case TensorElementType::int32:
      return 4;
  }
  return 4;
}

std::string_view name(TensorElementType type) {
  switch (type) {
    case TensorElementType::float32:
      return "float32";
    case TensorElementType::float16:
      return "float16";
    case TensorElementType::int32:
      return "int32";
    case TensorElementType::int64:
      return "int64";
  }
  return "unknown";
}

std::string description(ModelRuntimeError error, const std::string& detail) {
  std::string text;
  switch (error) {
    case ModelRuntimeError::runtimeUnavailable:
      text = "The model runtime library could not be loaded";
      break;
    case ModelRuntimeError::modelFileMissing:
      text = "Model file not found";
      break;
    case ModelRuntimeError::modelRefused:
      text = "The model runtime could not load the model";
      break;
    case ModelRuntimeError::outOfMemory:
      text = "There was not enough memory to load the model";
      break;
    case ModelRuntimeError::unsupportedModel:
      text = "The model needs an operator or data type this model runtime does not have";
      break;
    case ModelRuntimeError::externalDataMissing:
      text = "The model's external weights file is missing or unreadable";
      break;
    case ModelRuntimeError::loadFailed:
      text = "The model runtime failed while loading the model";
      break;
    case ModelRuntimeError::unknownInput:
      text = "The model has no such input";
      break;
    case ModelRuntimeError::missingInput:
      text = "A model input was not given";
      break;
    case ModelRuntimeError::unknownOutput:
      text = "The model has no such output";
      break;
    case ModelRuntimeError::elementTypeMismatch:
      text = "Wrong tensor element type";
      break;
    case ModelRuntimeError::shapeMismatch:
      text = "Wrong tensor shape";
      break;
    case ModelRuntimeError::bufferSizeMismatch:
      text = "Tensor buffer does not match its shape";
      break;
    case ModelRuntimeError::outputAliasesInput:
      text = "An output buffer overlaps another buffer of the same call";
      break;
    case ModelRuntimeError::predictionFailed:
      text = "The model run failed";
      break;
  }
  return detail.empty() ? text : text + ": " + detail;
}

ModelRuntimeException::ModelRuntimeException(ModelRuntimeError error, std::string detail)
    : PackageError(error, description(error, detail)), detail_(std::move(detail)) {}

void validateCall(const std::vector<TensorDescription>& inputDescriptions,
                  const std::vector<TensorDescription>& outputDescriptions,
                  std::span<const TensorInput> inputs, std::span<const TensorOutput> outputs) {
  std::set<std::string> given;
  for (const auto& input : inputs) {
    const TensorDescription* declared = findDescription(inputDescriptions, input.name);
    if (declared == nullptr || !given.insert(input.name).second) {
      fail(ModelRuntimeError::unknownInput, "\"" + input.name + "\"");
    }
    checkTensor(*declared, input, "input");
  }
  for (const auto& declared : inputDescriptions) {
    if (!given.contains(declared.name)) fail(ModelRuntimeError::missingInput, "\"" + declared.name + "\"");
  }
  std::set<std::string> asked;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const auto& output = outputs[i];
    const TensorDescription* declared = findDescription(outputDescriptions, output.name);
    if (declared == nullptr || !asked.insert(output.name).second) {
      fail(ModelRuntimeError::unknownOutput, "\"" + output.name + "\"");
    }
    checkTensor(*declared, output, "output");
    for (const auto& input : inputs) {
      if (overlaps(output.data, output.byteCount, input.data, input.byteCount)) {
        fail(ModelRuntimeError::outputAliasesInput,
             "\"" + output.name + "\" and input \"" + input.name + "\"");
      }
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (overlaps(output.data, output.byteCount, outputs[j].data, outputs[j].byteCount)) {
        fail(ModelRuntimeError::outputAliasesInput,
             "\"" + output.name + "\" and output \"" + outputs[j].name + "\"");
      }
    }
  }
}

}  // namespace vocalframe::foundation
