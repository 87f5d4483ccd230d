#include "speech/foundation/OutputContract.h"

#include <cmath>

#include "speech/foundation/Float16.h"
#include "speech/foundation/ModelRuntime.h"

namespace vocalframe::foundation {
namespace {

enum class Fault { none, notFinite, outsideProbabilities, noFiniteValue };

// The fault of one run of values in an innermost row.
Fault runFault(std::span<const float> values, OutputKind kind) {
  bool anyFinite = false;
  for (const float value : values) {
    if (std::isfinite(value)) {
      anyFinite = true;
      if (kind == OutputKind::probabilities && (value < 0.0f || value > 1.0f))
        return Fault::outsideProbabilities;
    } else if (kind != OutputKind::logits || std::isnan(value) || value > 0.0f) {
      return Fault::notFinite;
    }
  }
  return kind == OutputKind::logits && !values.empty() && !anyFinite ? Fault::noFiniteValue : Fault::none;
}

Fault rowFault(std::span<const float> row, const OutputMeaning& meaning) {
  std::size_t start = 0;
  for (const int64_t width : meaning.rowWidths) {
    const std::size_t end =
        std::min(row.size(), start + static_cast<std::size_t>(std::max<int64_t>(width, 0)));
    if (const Fault fault = runFault(row.subspan(start, end - start), meaning.kind); fault != Fault::none)
      return fault;
    start = end;
  }
  return runFault(row.subspan(start), meaning.kind);
}

// What is wrong, for a fault's text; none for no fault. Texts are built only for a fault, so a
// clean check allocates nothing.
const char* faultText(Fault fault) {
  switch (fault) {
    case Fault::none:
      return nullptr;
    case Fault::notFinite:
      return "holds a NaN or an infinity";
    case Fault::outsideProbabilities:
      return "holds a probability outside [0, 1]";
    case Fault::noFiniteValue:
      return "has a row with no finite value";
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> outputFault(const MultiArray& array, const OutputMeaning& meaning,
                                       const std::string& model, const std::string& output) {
  const bool half = array.dataType() == MultiArrayDataType::float16;
  if (meaning.kind == OutputKind::state || meaning.kind == OutputKind::screened ||
      (!half && array.dataType() != MultiArrayDataType::float32))
    return std::nullopt;
  const auto length = static_cast<std::size_t>(rowLength(array.shape()));
  std::vector<float> widened(half ? length : 0);
  Fault fault = Fault::none;
  forEachRow(array.shape(), array.strides(), denseStrides(array.shape()), [&](int64_t offset, int64_t) {
    if (fault != Fault::none) return;
    std::span<const float> row;
    if (half) {
      const std::uint16_t* bits = array.data<std::uint16_t>() + offset;
      for (std::size_t i = 0; i < length; ++i) widened[i] = halfToFloat(bits[i]);
      row = widened;
    } else {
      row = std::span<const float>(array.data<float>() + offset, length);
    }
    fault = rowFault(row, meaning);
  });
  const char* const what = faultText(fault);
  if (what == nullptr) return std::nullopt;
  return model + ": output \"" + output + "\" " + what;
}

void checkOutputs(const std::map<std::string, MultiArray>& outputs, const OutputContract& contract) {
  static const OutputMeaning unnamed;
  for (const auto& [name, array] : outputs) {
    const auto meaning = contract.meanings.find(name);
    const auto fault = outputFault(array, meaning == contract.meanings.end() ? unnamed : meaning->second,
                                   contract.model, name);
    if (!fault) continue;
    if (contract.raise) contract.raise(*fault);
    throw ModelRuntimeException(ModelRuntimeError::predictionFailed, *fault);
  }
}

}  // namespace vocalframe::foundation
