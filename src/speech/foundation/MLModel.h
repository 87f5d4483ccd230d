#pragma once
// A loaded model driven with the package's arrays: named input arrays in,
// outputs written into arrays the caller owns (the prediction's output
// backings). The runtime reads only dense tensors, so arrays whose rows are
// padded are packed before the call and unpacked after it, and every output is checked
// against the model's `OutputContract` before a caller sees it. One prediction at a time
// per model (a lock serialises callers); any thread.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "speech/foundation/FeatureProvider.h"
#include "speech/foundation/ModelRuntime.h"
#include "speech/foundation/MultiArray.h"
#include "speech/foundation/OutputContract.h"

namespace vocalframe::foundation {

struct PredictionOptions {
  // Arrays the outputs of those names are written into.
  std::map<std::string, MultiArray> outputBackings;
};

class MLModel {
 public:
  explicit MLModel(std::unique_ptr<LoadedModel> model, OutputContract contract = {});

  const std::vector<TensorDescription>& inputDescriptions() const;
  const std::vector<TensorDescription>& outputDescriptions() const;
  OutputContract outputContract() const;
  // What the outputs mean to their reader, and the reader's error for one that breaks its
  // meaning; the model keeps its name. A manager sets it on models it was handed, which may
  // already serve another, so it takes the call lock: a prediction checks its outputs against
  // one whole contract.
  void expectOutputs(std::map<std::string, OutputMeaning> meanings,
                     std::function<void(const std::string& fault)> raise);

  // Every model input comes from `inputs` (other features are ignored). Each
  // output goes into its backing, or, when it has none, into a new dense array:
  // made here for a fixed declared shape, by the runtime (with the shape the call
  // produced) for a free one. Throws `ModelRuntimeException`, and the contract's error for
  // an output that holds a value its meaning does not allow.
  ZeroCopyFeatureProvider prediction(const FeatureProvider& inputs, const PredictionOptions& options = {});
  // The model cut in two along `input` (see `LoadedModel::splitAlong`); this one stays usable.
  std::optional<ModelSplit> splitAlong(const std::string& input);

 private:
  mutable std::mutex callLock;
  std::unique_ptr<LoadedModel> model_;  // guarded by callLock while running
  OutputContract contract_;             // guarded by callLock
};

// The tensor element type of an array type; float64 has none.
std::optional<TensorElementType> tensorElementType(MultiArrayDataType dataType);
// The array type of a tensor element type.
MultiArrayDataType arrayDataType(TensorElementType type);

}  // namespace vocalframe::foundation
