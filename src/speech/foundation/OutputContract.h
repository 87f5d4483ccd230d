#pragma once
// What the code that reads a model's outputs takes each of them for, and so which values
// each may hold. A model with a damaged weight, or a file from a hostile hub, gives NaN or
// an infinity, which a greedy choice, a threshold or a filter would turn into an ordinary
// answer: a word, "no speech", one speaker, full-scale sound. `MLModel` checks every
// prediction against its model's contract before any caller sees it, so every family of
// models, and any added later, is covered once its models load. Values; any thread.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "speech/foundation/MultiArray.h"

namespace vocalframe::foundation {

enum class OutputKind {
  values,         // finite numbers of any size: features, embeddings, audio
  logits,         // finite, or −inf for a choice the model rules out; every row holds a finite value
  probabilities,  // numbers within [0, 1]
  state,          // handed back to a model on its next call, and read by no code
  screened,       // read by code that sets non-finite values aside by a rule of its own
};

struct OutputMeaning {
  OutputMeaning(OutputKind kind = OutputKind::values, std::vector<int64_t> rowWidths = {})  // NOLINT
      : kind(kind), rowWidths(std::move(rowWidths)) {}

  OutputKind kind;
  // Logits only: the widths of the rows each innermost row is made of, in order (the
  // recogniser's: its token logits, then its duration logits); what lies past them is one
  // more row. None: the innermost row is one.
  std::vector<int64_t> rowWidths;
};

struct OutputContract {
  std::string model = "model";  // how faults name the model: its file's stem
  // An output named here holds what its meaning allows; one named nowhere holds `values`.
  std::map<std::string, OutputMeaning> meanings{};
  // Throws the family's own error with the fault's text; unset, or when it returns, the
  // fault is thrown as `ModelRuntimeException` (`predictionFailed`).
  std::function<void(const std::string& fault)> raise{};
};

// The fault of `array`, the output `output` of `model`, against `meaning`: a text naming
// both and what is wrong ("<model>: output \"<output>\" holds a NaN or an infinity"), or
// nothing when it holds only values its meaning allows. Only float arrays are checked.
std::optional<std::string> outputFault(const MultiArray& array, const OutputMeaning& meaning,
                                       const std::string& model, const std::string& output);

// Checks the outputs of one prediction against `contract` and throws the first fault.
void checkOutputs(const std::map<std::string, MultiArray>& outputs, const OutputContract& contract);

}  // namespace vocalframe::foundation
