#include "speech/foundation/ModelContract.h"

#include <algorithm>

namespace vocalframe::foundation {
namespace {

bool shapeFits(const std::vector<int64_t>& declared, const std::vector<int64_t>& expected) {
  if (declared.size() != expected.size()) return false;
  for (std::size_t k = 0; k < declared.size(); ++k) {
    if (declared[k] >= 0 && expected[k] >= 0 && declared[k] != expected[k]) return false;
  }
  return true;
}

std::optional<std::string> tensorMismatch(const std::vector<TensorDescription>& declared,
                                          const std::string& file, const char* kind,
                                          const TensorContract& expected) {
  const auto found = std::ranges::find(declared, expected.name, &TensorDescription::name);
  if (found == declared.end()) {
    std::string names;
    for (const auto& description : declared) names += (names.empty() ? "" : ", ") + description.name;
    return file + " has no " + kind + " \"" + expected.name + "\" (it has: " + names + ")";
  }
  const std::string tensor = file + ": " + kind + " \"" + expected.name + "\"";
  if (expected.elementType && found->elementType != *expected.elementType) {
    return tensor + " is " + std::string(name(found->elementType)) + ", not " +
           std::string(name(*expected.elementType));
  }
  if (expected.shape && !shapeFits(found->shape, *expected.shape)) {
    return tensor + " has shape " + shapeText(found->shape) + ", not " + shapeText(*expected.shape);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> contractMismatch(const MLModel& model, const std::string& file,
                                            const ModelContract& contract) {
  for (const auto& input : contract.inputs) {
    if (auto mismatch = tensorMismatch(model.inputDescriptions(), file, "input", input)) return mismatch;
  }
  for (const auto& output : contract.outputs) {
    if (auto mismatch = tensorMismatch(model.outputDescriptions(), file, "output", output)) return mismatch;
  }
  return std::nullopt;
}

}  // namespace vocalframe::foundation
