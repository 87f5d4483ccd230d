#pragma once
// Checks of a loaded graph's declarations against what the code driving it
// relies on: input and output names, element types, ranks and fixed
// dimensions. Each failure names the file and the mismatch, before any call
// could fail deep inside a run; callers turn it into their own load error.
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "speech/foundation/ModelRuntime.h"

namespace vocalframe::foundation {

// A declaration that differs from what the code needs; the text says how.
class GraphContractMismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The tensor `name` among the declared ones; `kind` is "input" or "output".
const TensorDescription& declaredTensor(const std::vector<TensorDescription>& descriptions,
                                        const std::string& file, const char* kind, const std::string& name);
// The tensor holds `type` elements in `rank` dimensions.
void checkTensor(const TensorDescription& tensor, const std::string& file, TensorElementType type,
                 std::size_t rank);
// A fixed dimension at `axis` is `expected`; a free one takes any length.
void checkDimension(const TensorDescription& tensor, const std::string& file, std::size_t axis,
                    std::int64_t expected, const std::string& what);

}  // namespace vocalframe::foundation
