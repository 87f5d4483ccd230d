#pragma once
// What a loader relies on in a model's declared inputs and outputs: their names, element
// types and fixed dimensions. Checked once when the model loads, so that a file made for
// another contract fails there, naming the file and the mismatch, and never deep inside a
// run. Plain values and a pure function; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "speech/foundation/MLModel.h"
#include "speech/foundation/ModelRuntime.h"

namespace vocalframe::foundation {

struct TensorContract {
  std::string name;
  std::optional<TensorElementType> elementType;  // none: the code reads any type
  std::optional<std::vector<int64_t>> shape;     // none: any shape; -1: any length on that axis
};

struct ModelContract {
  std::vector<TensorContract> inputs;
  std::vector<TensorContract> outputs;
};

// The first way the model's declarations differ from `contract`, as a sentence that names
// `file` and the tensor, or nothing when they agree. A dimension the model leaves free
// fits any length.
std::optional<std::string> contractMismatch(const MLModel& model, const std::string& file,
                                            const ModelContract& contract);

}  // namespace vocalframe::foundation
