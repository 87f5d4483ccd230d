#include "speech/foundation/GraphContract.h"

#include <algorithm>

namespace vocalframe::foundation {
namespace {

std::string declaredNames(const std::vector<TensorDescription>& descriptions) {
  std::string names;
  for (const auto& description : descriptions) names += (names.empty() ? "" : ", ") + description.name;
  return names;
}

}  // namespace

const TensorDescription& declaredTensor(const std::vector<TensorDescription>& descriptions,
                                        const std::string& file, const char* kind, const std::string& name) {
  return declaredTensor(descriptions, file, kind, {name.c_str()});
}

const TensorDescription& declaredTensor(const std::vector<TensorDescription>& descriptions,
                                        const std::string& file, const char* kind,
                                        std::initializer_list<const char*> names) {
  std::string wanted;
  for (const char* name : names) {
    const auto found = std::find_if(descriptions.begin(), descriptions.end(),
                                    [&](const TensorDescription& d) { return d.name == name; });
    if (found != descriptions.end()) return *found;
    wanted += (wanted.empty() ? "\"" : " or \"") + std::string(name) + "\"";
  }
  throw GraphContractMismatch(file + " has no " + kind + " " + wanted +
                              " (it has: " + declaredNames(descriptions) + ")");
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
