#include "speech/foundation/OutputContract.h"

#include <algorithm>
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

// Element `i` of an integer output, at its full width; a float one rounded to the nearest
// whole number, and nothing for one that is not finite or past what 64 bits hold.
std::optional<int64_t> integerAt(const MultiArray& array, int64_t i) {
  const int64_t at = array.offsetOfElement(i);
  double value = 0;
  switch (array.dataType()) {
    case MultiArrayDataType::int32:
      return array.data<int32_t>()[at];
    case MultiArrayDataType::int64:
      return array.data<int64_t>()[at];
    case MultiArrayDataType::boolean:
      return array.data<bool>()[at] ? 1 : 0;
    case MultiArrayDataType::float16:
      value = halfToFloat(array.data<std::uint16_t>()[at]);
      break;
    case MultiArrayDataType::float32:
      value = array.data<float>()[at];
      break;
    case MultiArrayDataType::float64:
      value = array.data<double>()[at];
      break;
  }
  constexpr double kWidest = 0x1p62;
  if (!std::isfinite(value) || std::abs(value) >= kWidest) return std::nullopt;
  return std::llround(value);
}

int64_t scaled(int64_t given, const CountRule& rule) {
  const int64_t divisor = std::max<int64_t>(rule.divisor, 1);
  return given / divisor + (rule.rounding == Rounding::up && given % divisor != 0 ? 1 : 0);
}

// What is wrong with element `i` of a count, or nothing.
std::optional<std::string> countFault(int64_t value, int64_t i, const CountRule& rule,
                                      const std::map<std::string, MultiArray>& outputs,
                                      const std::map<std::string, MultiArray>& inputs) {
  if (value < 0) return "holds the count " + std::to_string(value) + ", below 0";
  const auto within = outputs.find(rule.within);
  if (within != outputs.end() && rule.axis < within->second.shape().size()) {
    const int64_t holds = within->second.shape()[rule.axis];
    if (value > holds)
      return "counts " + std::to_string(value) + " frames, past the " + std::to_string(holds) +
             " that output \"" + rule.within + "\" holds";
  }
  const auto from = inputs.find(rule.from);
  if (from == inputs.end() || i >= from->second.count()) return std::nullopt;
  const auto given = integerAt(from->second, i);
  if (!given || *given < 0) return std::nullopt;
  const int64_t least = scaled(*given, rule);
  if (value >= least && (!rule.spare || value <= least + *rule.spare)) return std::nullopt;
  std::string allowed = std::to_string(least);
  if (!rule.spare) {
    allowed = "at least " + allowed;
  } else if (*rule.spare == 1) {
    allowed += " or " + std::to_string(least + 1);
  } else if (*rule.spare > 1) {
    allowed += " to " + std::to_string(least + *rule.spare);
  }
  return "counts " + std::to_string(value) + " frames where its input \"" + rule.from + "\" of " +
         std::to_string(*given) + " gives " + allowed;
}

std::optional<std::string> integerFault(const MultiArray& array, const OutputMeaning& meaning,
                                        const std::map<std::string, MultiArray>& outputs,
                                        const std::map<std::string, MultiArray>& inputs) {
  for (int64_t i = 0; i < array.count(); ++i) {
    const auto value = integerAt(array, i);
    if (!value) return std::string("holds a value that is no whole number");
    if (meaning.kind == OutputKind::index && (*value < 0 || *value >= meaning.limit))
      return "holds the index " + std::to_string(*value) + ", outside [0, " + std::to_string(meaning.limit) +
             ")";
    if (meaning.kind == OutputKind::count) {
      if (auto fault = countFault(*value, i, meaning.count.value_or(CountRule{}), outputs, inputs))
        return fault;
    }
  }
  return std::nullopt;
}

}  // namespace

OutputMeaning OutputMeaning::countOf(CountRule rule) {
  OutputMeaning meaning(OutputKind::count);
  meaning.count = std::move(rule);
  return meaning;
}

OutputMeaning OutputMeaning::indexBelow(int64_t limit) {
  OutputMeaning meaning(OutputKind::index);
  meaning.limit = limit;
  return meaning;
}

std::optional<std::string> outputFault(const MultiArray& array, const OutputMeaning& meaning,
                                       const std::string& model, const std::string& output,
                                       const std::map<std::string, MultiArray>& outputs,
                                       const std::map<std::string, MultiArray>& inputs) {
  if (meaning.kind == OutputKind::count || meaning.kind == OutputKind::index) {
    auto fault = integerFault(array, meaning, outputs, inputs);
    if (!fault) return std::nullopt;
    return model + ": output \"" + output + "\" " + *fault;
  }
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

void checkOutputs(const std::map<std::string, MultiArray>& outputs, const OutputContract& contract,
                  const std::map<std::string, MultiArray>& inputs) {
  static const OutputMeaning unnamed;
  for (const auto& [name, array] : outputs) {
    const auto meaning = contract.meanings.find(name);
    const auto fault = outputFault(array, meaning == contract.meanings.end() ? unnamed : meaning->second,
                                   contract.model, name, outputs, inputs);
    if (!fault) continue;
    if (contract.raise) contract.raise(*fault);
    throw ModelRuntimeException(ModelRuntimeError::predictionFailed, *fault);
  }
}

}  // namespace vocalframe::foundation
