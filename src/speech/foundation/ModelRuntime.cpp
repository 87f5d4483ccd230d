#include "speech/foundation/ModelRuntime.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <set>

#include "speech/foundation/GraphContract.h"

namespace vocalframe::foundation {
namespace {

[[noreturn]] void fail(ModelRuntimeError error, std::string detail) {
  throw ModelRuntimeException(error, std::move(detail));
}

const TensorDescription* findDescription(const std::vector<TensorDescription>& descriptions,
                                         const std::string& name) {
  auto found = std::find_if(descriptions.begin(), descriptions.end(),
                            [&](const TensorDescription& d) { return d.name == name; });
  return found == descriptions.end() ? nullptr : &*found;
}

int64_t elementCountOf(const std::vector<int64_t>& shape) {
  return std::accumulate(shape.begin(), shape.end(), int64_t{1}, std::multiplies<>());
}

void checkElementType(const TensorDescription& declared, TensorElementType type, const std::string& name,
                      const char* role) {
  if (type != declared.elementType) {
    fail(ModelRuntimeError::elementTypeMismatch,
         std::string(role) + " \"" + name + "\" is " + std::string(foundation::name(type)) +
             ", the model expects " + std::string(foundation::name(declared.elementType)));
  }
}

bool shapeFits(const TensorDescription& declared, const std::vector<int64_t>& shape) {
  bool fits = shape.size() == declared.shape.size();
  for (std::size_t k = 0; fits && k < shape.size(); ++k) {
    fits = shape[k] >= 0 && (declared.shape[k] < 0 || declared.shape[k] == shape[k]);
  }
  return fits;
}

template <typename Tensor>
void checkTensor(const TensorDescription& declared, const Tensor& tensor, const char* role) {
  checkElementType(declared, tensor.elementType, tensor.name, role);
  if (!shapeFits(declared, tensor.shape)) {
    fail(ModelRuntimeError::shapeMismatch, std::string(role) + " \"" + tensor.name + "\" has shape " +
                                               shapeText(tensor.shape) + ", the model expects " +
                                               shapeText(declared.shape));
  }
  const int64_t count = elementCountOf(tensor.shape);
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

std::optional<ModelSplit> LoadedModel::splitAlong(const std::string&) { return std::nullopt; }

std::string shapeText(const std::vector<int64_t>& shape) {
  std::string text = "[";
  for (std::size_t k = 0; k < shape.size(); ++k) {
    if (k > 0) text += ", ";
    text += shape[k] < 0 ? std::string("?") : std::to_string(shape[k]);
  }
  return text + "]";
}

std::size_t byteSize(TensorElementType type) {
  switch (type) {
    case TensorElementType::boolean:
      return 1;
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
    case TensorElementType::boolean:
      return "bool";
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
    case ModelRuntimeError::outputsTooLarge:
      text = "The model declares outputs too large to hold";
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

void validateDeclaredOutputs(const std::vector<TensorDescription>& outputDescriptions,
                             const std::string& file) {
  std::vector<DeclaredArray> fixed;
  for (const auto& output : outputDescriptions) {
    if (std::ranges::all_of(output.shape, [](int64_t d) { return d >= 0; }))
      fixed.push_back({output.name, output.elementType, output.shape});
  }
  try {
    requireBoundedArrays(fixed, file);
  } catch (const GraphContractMismatch& mismatch) {
    fail(ModelRuntimeError::outputsTooLarge, mismatch.what());
  }
}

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
  std::set<const AllocatedTensor*> receivers;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const auto& output = outputs[i];
    const TensorDescription* declared = findDescription(outputDescriptions, output.name);
    if (declared == nullptr || !asked.insert(output.name).second) {
      fail(ModelRuntimeError::unknownOutput, "\"" + output.name + "\"");
    }
    if (output.allocated != nullptr) {
      checkElementType(*declared, output.elementType, output.name, "output");
      if (output.data != nullptr || output.byteCount != 0 || !output.shape.empty()) {
        fail(ModelRuntimeError::bufferSizeMismatch,
             "output \"" + output.name + "\" asks the runtime to allocate it but also gives a buffer");
      }
      if (!receivers.insert(output.allocated).second) {
        fail(ModelRuntimeError::outputAliasesInput,
             "\"" + output.name + "\" and another output are to be stored in one place");
      }
      continue;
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

void validateAllocatedOutputs(const std::vector<TensorDescription>& outputDescriptions,
                              std::span<const TensorOutput> outputs) {
  for (const auto& output : outputs) {
    if (output.allocated == nullptr) continue;
    const TensorDescription* declared = findDescription(outputDescriptions, output.name);
    const AllocatedTensor& made = *output.allocated;
    const bool sound =
        declared != nullptr && made.elementType == declared->elementType &&
        shapeFits(*declared, made.shape) &&
        made.byteCount == static_cast<std::size_t>(made.elementCount()) * byteSize(made.elementType) &&
        (made.byteCount == 0 || made.data != nullptr);
    if (!sound) {
      fail(ModelRuntimeError::predictionFailed,
           "output \"" + output.name + "\" came back as " + std::string(name(made.elementType)) + " " +
               shapeText(made.shape) + " in " + std::to_string(made.byteCount) + " bytes");
    }
  }
}

int64_t AllocatedTensor::elementCount() const { return elementCountOf(shape); }

AllocatedTensor allocateTensor(TensorElementType type, std::vector<int64_t> shape) {
  AllocatedTensor tensor{type, std::move(shape), nullptr, 0};
  tensor.byteCount = static_cast<std::size_t>(std::max<int64_t>(0, tensor.elementCount())) * byteSize(type);
  // One byte at least, so an empty tensor still has an address.
  tensor.data = std::shared_ptr<std::byte>(new std::byte[std::max<std::size_t>(1, tensor.byteCount)](),
                                           std::default_delete<std::byte[]>());
  return tensor;
}

}  // namespace vocalframe::foundation
