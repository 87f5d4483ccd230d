#include "speech/foundation/MLModel.h"

#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

namespace vocalframe::foundation {
namespace {

TensorElementType requireTensorType(const MultiArray& array, const std::string& name) {
  auto type = tensorElementType(array.dataType());
  if (!type)
    throw ModelRuntimeException(ModelRuntimeError::elementTypeMismatch, "\"" + name + "\" is float64");
  return *type;
}

// Copies between a possibly padded array and a dense buffer, one row at a time.
void copyRows(const MultiArray& array, std::byte* dense, bool toDense) {
  const std::size_t size = elementSize(array.dataType());
  const std::size_t rowBytes = static_cast<std::size_t>(rowLength(array.shape())) * size;
  forEachRow(array.shape(), array.strides(), denseStrides(array.shape()), [&](int64_t from, int64_t to) {
    std::byte* padded = array.dataPointer() + from * static_cast<int64_t>(size);
    std::byte* packed = dense + to * static_cast<int64_t>(size);
    if (toDense) {
      std::memcpy(packed, padded, rowBytes);
    } else {
      std::memcpy(padded, packed, rowBytes);
    }
  });
}

struct Staged {
  MultiArray array;
  std::vector<std::byte> scratch;  // empty when the array is passed as it is
};

std::byte* stage(Staged& staged, bool packNow) {
  const MultiArray& array = staged.array;
  if (array.isDense()) return array.dataPointer();
  staged.scratch.resize(static_cast<std::size_t>(array.count()) * elementSize(array.dataType()));
  if (packNow) copyRows(array, staged.scratch.data(), true);
  return staged.scratch.data();
}

// The inputs that the contract's counts are checked against, by name.
std::map<std::string, MultiArray> countedInputs(const OutputContract& contract,
                                                const std::vector<TensorDescription>& declared,
                                                const std::vector<Staged>& staged) {
  std::map<std::string, MultiArray> inputs;
  for (const auto& [name, meaning] : contract.meanings) {
    if (meaning.kind != OutputKind::count || !meaning.count) continue;
    for (std::size_t i = 0; i < declared.size(); ++i) {
      if (declared[i].name == meaning.count->from) inputs.insert_or_assign(declared[i].name, staged[i].array);
    }
  }
  return inputs;
}

}  // namespace

MultiArrayDataType arrayDataType(TensorElementType type) {
  switch (type) {
    case TensorElementType::float16:
      return MultiArrayDataType::float16;
    case TensorElementType::int32:
      return MultiArrayDataType::int32;
    case TensorElementType::int64:
      return MultiArrayDataType::int64;
    case TensorElementType::boolean:
      return MultiArrayDataType::boolean;
    case TensorElementType::float32:
      return MultiArrayDataType::float32;
  }
  return MultiArrayDataType::float32;
}

std::optional<TensorElementType> tensorElementType(MultiArrayDataType dataType) {
  switch (dataType) {
    case MultiArrayDataType::float16:
      return TensorElementType::float16;
    case MultiArrayDataType::float32:
      return TensorElementType::float32;
    case MultiArrayDataType::int32:
      return TensorElementType::int32;
    case MultiArrayDataType::int64:
      return TensorElementType::int64;
    case MultiArrayDataType::boolean:
      return TensorElementType::boolean;
    case MultiArrayDataType::float64:
      return std::nullopt;
  }
  return std::nullopt;
}

MLModel::MLModel(std::unique_ptr<LoadedModel> model, OutputContract contract)
    : model_(std::move(model)), contract_(std::move(contract)) {}

void MLModel::expectOutputs(std::map<std::string, OutputMeaning> meanings,
                            std::function<void(const std::string& fault)> raise) {
  std::lock_guard lock(callLock);
  contract_.meanings = std::move(meanings);
  contract_.raise = std::move(raise);
}

OutputContract MLModel::outputContract() const {
  std::lock_guard lock(callLock);
  return contract_;
}

const std::vector<TensorDescription>& MLModel::inputDescriptions() const {
  return model_->inputDescriptions();
}

const std::vector<TensorDescription>& MLModel::outputDescriptions() const {
  return model_->outputDescriptions();
}

std::optional<ModelSplit> MLModel::splitAlong(const std::string& input) {
  std::lock_guard lock(callLock);
  return model_->splitAlong(input);
}

ZeroCopyFeatureProvider MLModel::prediction(const FeatureProvider& inputs, const PredictionOptions& options) {
  std::vector<Staged> stagedInputs;
  std::vector<TensorInput> tensorInputs;
  for (const auto& declared : inputDescriptions()) {
    auto value = inputs.featureValue(declared.name);
    if (!value) throw ModelRuntimeException(ModelRuntimeError::missingInput, "\"" + declared.name + "\"");
    stagedInputs.push_back({*value, {}});
  }
  for (std::size_t i = 0; i < stagedInputs.size(); ++i) {
    const MultiArray& array = stagedInputs[i].array;
    const std::string& name = inputDescriptions()[i].name;
    tensorInputs.push_back({name, requireTensorType(array, name), array.shape(), stage(stagedInputs[i], true),
                            static_cast<std::size_t>(array.count()) * elementSize(array.dataType())});
  }

  // Outputs of a free shape without a backing are allocated by the runtime;
  // they have no staged array (an empty block marks them).
  std::vector<Staged> stagedOutputs;
  std::vector<AllocatedTensor> allocations(outputDescriptions().size());
  std::vector<TensorOutput> tensorOutputs;
  std::map<std::string, MultiArray> results;
  const MultiArray unstaged(nullptr, nullptr, 0, MultiArrayDataType::float32, {}, {});
  for (const auto& declared : outputDescriptions()) {
    auto backing = options.outputBackings.find(declared.name);
    if (backing != options.outputBackings.end()) {
      stagedOutputs.push_back({backing->second, {}});
    } else if (std::any_of(declared.shape.begin(), declared.shape.end(), [](int64_t d) { return d < 0; })) {
      stagedOutputs.push_back({unstaged, {}});
    } else {
      stagedOutputs.push_back({zeroedDenseArray(declared.shape, arrayDataType(declared.elementType)), {}});
    }
  }
  for (std::size_t i = 0; i < stagedOutputs.size(); ++i) {
    const MultiArray& array = stagedOutputs[i].array;
    const TensorDescription& declared = outputDescriptions()[i];
    if (array.block() == nullptr) {
      tensorOutputs.push_back(TensorOutput::allocatedBy(declared.name, declared.elementType, allocations[i]));
      continue;
    }
    for (const auto& input : stagedInputs) {
      if (array.sharesMemoryWith(input.array)) {
        throw ModelRuntimeException(ModelRuntimeError::outputAliasesInput, "\"" + declared.name + "\"");
      }
    }
    tensorOutputs.push_back({declared.name, requireTensorType(array, declared.name), array.shape(),
                             stage(stagedOutputs[i], false),
                             static_cast<std::size_t>(array.count()) * elementSize(array.dataType())});
  }

  // Held through the check, as the contract may be set while a prediction runs; a count is
  // checked against the input it counts.
  std::lock_guard lock(callLock);
  model_->run(tensorInputs, tensorOutputs);
  for (std::size_t i = 0; i < stagedOutputs.size(); ++i) {
    Staged& staged = stagedOutputs[i];
    const std::string& name = outputDescriptions()[i].name;
    if (staged.array.block() == nullptr) {
      const AllocatedTensor& made = allocations[i];
      results.insert_or_assign(
          name, MultiArray(made.data, made.data.get(), made.byteCount, arrayDataType(made.elementType),
                           made.shape, denseStrides(made.shape)));
      continue;
    }
    if (!staged.scratch.empty()) copyRows(staged.array, staged.scratch.data(), false);
    results.insert_or_assign(name, staged.array);
  }
  checkOutputs(results, contract_, countedInputs(contract_, inputDescriptions(), stagedInputs));
  return ZeroCopyFeatureProvider(std::move(results));
}

}  // namespace vocalframe::foundation
