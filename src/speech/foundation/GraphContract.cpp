#include "speech/foundation/GraphContract.h"

#include <algorithm>

namespace vocalframe::foundation {

const TensorDescription& declaredTensor(const std::vector<TensorDescription>& descriptions,
                                        const std::string& file, const char* kind, const std::string& name) {
  const auto found = std::find_if(descriptions.begin(), descriptions.end(),
                                  [&](const TensorDescription& d) { return d.name == name; });
  if (found != descriptions.end()) return *found;
  std::string names;
  for (const auto& description : descriptions) names += (names.empty() ? "" : ", ") + description.name;
  throw GraphContractMismatch(file + " has no " + kind + " \"" + name + "\" (it has: " + names + ")");
}

void checkTensor(const TensorDescription& tensor, const std::string& file, TensorElementType type,
                 std::size_t rank) {
  if (tensor.elementType != type || tensor.shape.size() != rank) {
    throw GraphContractMismatch(file + ": \"" + tensor.name + "\" is " +
                                std::string(name(tensor.elementType)) + " of rank " +
                                std::to_string(tensor.shape.size()) + ", not " + std::string(name(type)) +
                                " of rank " + std::to_string(rank));
  }
}

void checkDimension(const TensorDescription& tensor, const std::string& file, std::size_t axis,
                    std::int64_t expected, const std::string& what) {
  const std::int64_t found = tensor.shape[axis];
  if (found >= 0 && found != expected) {
    throw GraphContractMismatch(file + ": \"" + tensor.name + "\" has " + std::to_string(found) + " " + what +
                                ", not " + std::to_string(expected));
  }
}

}  // namespace vocalframe::foundation
