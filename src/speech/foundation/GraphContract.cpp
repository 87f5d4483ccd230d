#include "speech/foundation/GraphContract.h"

#include <algorithm>
#include <limits>

namespace vocalframe::foundation {
namespace {

void requireContractTensor(const std::vector<TensorDescription>& declared, const std::string& file,
                           const char* kind, const TensorContract& expected) {
  const TensorDescription& found = declaredTensor(declared, file, kind, expected.name);
  const std::string tensor = file + ": " + kind + " \"" + expected.name + "\"";
  if (expected.elementType && found.elementType != *expected.elementType) {
    throw GraphContractMismatch(tensor + " is " + std::string(name(found.elementType)) + ", not " +
                                std::string(name(*expected.elementType)));
  }
  if (expected.shape && !shapesAgree(found.shape, *expected.shape)) {
    throw GraphContractMismatch(tensor + " has shape " + shapeText(found.shape) + ", not " +
                                shapeText(*expected.shape));
  }
}

}  // namespace

bool shapesAgree(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k] >= 0 && b[k] >= 0 && a[k] != b[k]) return false;
  }
  return true;
}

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
  std::string declared;
  for (const auto& description : descriptions) declared += (declared.empty() ? "" : ", ") + description.name;
  throw GraphContractMismatch(file + " has no " + kind + " " + wanted + " (it has: " + declared + ")");
}

void requireTensor(const TensorDescription& tensor, const std::string& file, TensorElementType type,
                   std::size_t rank) {
  if (tensor.elementType != type || tensor.shape.size() != rank) {
    throw GraphContractMismatch(file + ": \"" + tensor.name + "\" is " +
                                std::string(name(tensor.elementType)) + " of rank " +
                                std::to_string(tensor.shape.size()) + ", not " + std::string(name(type)) +
                                " of rank " + std::to_string(rank));
  }
}

void requireDimension(const TensorDescription& tensor, const std::string& file, std::size_t axis,
                      int64_t expected, const std::string& what) {
  const int64_t found = tensor.shape[axis];
  if (found >= 0 && found != expected) {
    throw GraphContractMismatch(file + ": \"" + tensor.name + "\" has " + std::to_string(found) + " " + what +
                                ", not " + std::to_string(expected));
  }
}

std::optional<std::size_t> denseByteCount(const std::vector<int64_t>& shape, TensorElementType type) {
  constexpr std::size_t kLimit = std::numeric_limits<std::size_t>::max();
  std::size_t bytes = byteSize(type);
  for (const int64_t d : shape) {
    if (d < 0) return std::nullopt;
    const auto length = static_cast<std::uint64_t>(d);
    if (length != 0 && bytes > kLimit / length) return std::nullopt;
    bytes *= static_cast<std::size_t>(length);
  }
  return bytes;
}

void requireBoundedArrays(std::span<const DeclaredArray> arrays, const std::string& file) {
  std::size_t total = 0;
  for (const auto& array : arrays) {
    const auto bytes = denseByteCount(array.shape, array.elementType);
    if (!bytes || *bytes > kMaxDeclaredArrayBytes - total) {
      throw GraphContractMismatch(file + ": \"" + array.name + "\" of shape " + shapeText(array.shape) +
                                  " takes the graph's arrays past the " +
                                  std::to_string(kMaxDeclaredArrayBytes >> 20) + " MiB a graph may declare");
    }
    total += *bytes;
  }
}

std::optional<std::string> contractMismatch(const MLModel& model, const std::string& file,
                                            const ModelContract& contract) {
  try {
    for (const auto& input : contract.inputs)
      requireContractTensor(model.inputDescriptions(), file, "input", input);
    for (const auto& output : contract.outputs)
      requireContractTensor(model.outputDescriptions(), file, "output", output);
  } catch (const GraphContractMismatch& mismatch) {
    return mismatch.what();
  }
  return std::nullopt;
}

}  // namespace vocalframe::foundation
