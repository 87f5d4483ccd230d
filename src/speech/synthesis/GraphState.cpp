#include "speech/synthesis/GraphState.h"

#include <algorithm>

#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/PocketTtsGraphContract.h"
#include "speech/synthesis/SynthesisArrays.h"

namespace vocalframe::synthesis {

using foundation::MultiArray;

namespace {

bool isFixed(const std::vector<int64_t>& shape) {
  return std::none_of(shape.begin(), shape.end(), [](int64_t d) { return d < 0; });
}

bool sameLayout(const MultiArray& a, const MultiArray& b) {
  return a.dataType() == b.dataType() && a.shape() == b.shape() && a.isDense() && b.isDense();
}

}  // namespace

GraphState::GraphState(const foundation::MLModel& model) {
  for (const auto& input : model.inputDescriptions()) {
    if (!PocketTtsGraphContract::isStateInput(input.name)) continue;
    std::vector<int64_t> shape = input.shape;
    for (int64_t& d : shape) d = std::max<int64_t>(d, 1);
    const auto type = foundation::arrayDataType(input.elementType);
    Slot slot{input.name, PocketTtsGraphContract::stateOutput(input.name),
              PocketTtsSynthesizer::makeZeroArray(type, shape), std::nullopt};
    if (isFixed(input.shape)) slot.spare = PocketTtsSynthesizer::makeZeroArray(type, shape);
    slots_.push_back(std::move(slot));
  }
}

foundation::ZeroCopyFeatureProvider GraphState::run(foundation::MLModel& model,
                                                    std::map<std::string, MultiArray> inputs,
                                                    const std::string& label) {
  foundation::PredictionOptions options;
  for (const Slot& slot : slots_) {
    inputs.insert_or_assign(slot.input, slot.array);
    if (slot.spare) options.outputBackings.insert_or_assign(slot.output, *slot.spare);
  }
  foundation::ZeroCopyFeatureProvider result =
      model.prediction(foundation::ZeroCopyFeatureProvider(std::move(inputs)), options);
  for (Slot& slot : slots_) {
    const MultiArray& next = PocketTtsSynthesizer::requireOutput(
        result, slot.output, "Missing " + label + " state output: " + slot.output);
    // What was read becomes the spare the next call writes into, when it fits.
    if (sameLayout(slot.array, next) && !slot.array.sharesMemoryWith(next)) {
      slot.spare = slot.array;
    } else {
      slot.spare.reset();
    }
    slot.array = next;
  }
  return result;
}

const MultiArray& GraphState::array(const std::string& input) const {
  const auto found =
      std::find_if(slots_.begin(), slots_.end(), [&](const Slot& slot) { return slot.input == input; });
  if (found == slots_.end()) throw PocketTTSException::processingFailed("No state named " + input);
  return found->array;
}

}  // namespace vocalframe::synthesis
