#pragma once
// Checks of a loaded graph against the inputs and outputs its caller relies on: names,
// element types, ranks and fixed dimensions. Each failed check throws
// `GraphContractMismatch`, whose text names the file and the mismatch; loaders turn it
// into their own typed error, so a wrong file fails at load, never deep in a run.
// Pure functions; any thread.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "speech/foundation/ModelRuntime.h"

namespace vocalframe::foundation {

class GraphContractMismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The tensor named `name` among a graph's inputs or outputs (`kind`); the mismatch lists
// the names the graph has.
const TensorDescription& declaredTensor(const std::vector<TensorDescription>& descriptions,
                                        const std::string& file, const char* kind, const std::string& name);
void requireTensor(const TensorDescription& tensor, const std::string& file, TensorElementType type,
                   std::size_t rank);
// A fixed dimension must be the expected one; a free one (negative) takes any.
void requireDimension(const TensorDescription& tensor, const std::string& file, std::size_t axis,
                      int64_t expected, const std::string& what);

}  // namespace vocalframe::foundation
