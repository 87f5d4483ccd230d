#pragma once
// Checks of a loaded graph against the contract its loader relies on: the
// names, element types, ranks and fixed dimensions of its inputs and outputs.
// A mismatch throws `GraphContractMismatch`, whose message names the file and
// what differs; each loader turns it into its own typed error. Any thread.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "speech/foundation/ModelRuntime.h"

namespace vocalframe::foundation {

class GraphContractMismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The tensor `name` among `descriptions`; `kind` ("input" or "output") and the
// names it has go into the message when it is missing.
const TensorDescription& declaredTensor(const std::vector<TensorDescription>& descriptions,
                                        const std::string& file, const char* kind, const std::string& name);

// The first of `names` that `descriptions` declares, for graphs published under
// more than one naming.
const TensorDescription& declaredTensor(const std::vector<TensorDescription>& descriptions,
                                        const std::string& file, const char* kind,
                                        std::initializer_list<const char*> names);

void checkTensor(const TensorDescription& tensor, const std::string& file, TensorElementType type,
                 std::size_t rank);

// A fixed dimension must be the expected one; a free one (negative) takes any.
void checkDimension(const TensorDescription& tensor, const std::string& file, std::size_t axis,
                    std::int64_t expected, const std::string& what);

}  // namespace vocalframe::foundation
