#pragma once
// Checks of a loaded graph against the inputs and outputs its caller relies on: names,
// element types, ranks and fixed dimensions. Each failed check throws
// `GraphContractMismatch`, whose text names the file and the mismatch; loaders turn it
// into their own typed error, so a wrong file fails at load, never deep in a run.
// A loader whose contract is a fixed list of named tensors states it as a `ModelContract`
// table instead. Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "speech/foundation/MLModel.h"
#include "speech/foundation/ModelRuntime.h"

namespace vocalframe::foundation {

class GraphContractMismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether two shapes have one rank and the same length on every axis both fix (a
// negative length is a free one): a declared shape and the one relied on, or an array's
// actual shape and the one a call asked for.
bool shapesAgree(const std::vector<int64_t>& a, const std::vector<int64_t>& b);

// The tensor named `name` among a graph's inputs or outputs (`kind`); the mismatch lists
// the names the graph has.
const TensorDescription& declaredTensor(const std::vector<TensorDescription>& descriptions,
                                        const std::string& file, const char* kind, const std::string& name);
// The first of `names` that the graph declares, for graphs published under more than one naming.
const TensorDescription& declaredTensor(const std::vector<TensorDescription>& descriptions,
                                        const std::string& file, const char* kind,
                                        std::initializer_list<const char*> names);
void requireTensor(const TensorDescription& tensor, const std::string& file, TensorElementType type,
                   std::size_t rank);
// A fixed dimension must be the expected one; a free one (negative) takes any.
void requireDimension(const TensorDescription& tensor, const std::string& file, std::size_t axis,
                      int64_t expected, const std::string& what);

// The most bytes the arrays a loader makes from one graph's declared state, cache or
// input lengths may take together. The published graphs need tens of MiB; a file that
// declares more is refused at load instead of zero-filling gigabytes.
inline constexpr std::size_t kMaxDeclaredArrayBytes = std::size_t{1} << 30;

// Bytes of a dense array of `shape` and `type`, or nothing when a dimension is negative
// or a product of its leading dimensions does not fit in `std::size_t`.
std::optional<std::size_t> denseByteCount(const std::vector<int64_t>& shape, TensorElementType type);

// An array a loader is about to make from a graph's declarations: every dimension resolved.
struct DeclaredArray {
  std::string name;
  TensorElementType elementType = TensorElementType::float32;
  std::vector<int64_t> shape;
};
// Throws `GraphContractMismatch` naming `file` and the first array that takes the arrays
// together past `kMaxDeclaredArrayBytes` (or whose size overflows).
void requireBoundedArrays(std::span<const DeclaredArray> arrays, const std::string& file);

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
