#pragma once
// What the code that reads a model's outputs takes each of them for, and so which values
// each may hold. A model with a damaged weight, or a file from a hostile hub, gives NaN or
// an infinity, which a greedy choice, a threshold or a filter would turn into an ordinary
// answer: a word, "no speech", one speaker, full-scale sound; or a length or a token id
// that no input could have given, which would cut the answer short or drop its words
// unseen. `MLModel` checks every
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
  count,          // integers: how many frames of another output are valid (see `CountRule`)
  index,          // integers: a position in something of `limit` entries (a token id)
};

// How a model rounds the count it gives from the count it was given.
enum class Rounding { down, up };

// What a count output counts: at most the size of axis `axis` of output `within`; and, when
// `from` names an input the model was given, at least that input's value divided by `divisor`
// and rounded as the model rounds it, element by element, and at most `spare` more than that.
// A model whose published versions count alike has no spare; one whose versions count
// otherwise spares the difference; one whose versions are not all known has none set, and
// may count as many as `within` holds.
struct CountRule {
  std::string within;
  std::size_t axis = 0;
  std::string from{};
  int64_t divisor = 1;
  Rounding rounding = Rounding::down;
  std::optional<int64_t> spare = 0;
};

struct OutputMeaning {
  OutputMeaning(OutputKind kind = OutputKind::values, std::vector<int64_t> rowWidths = {})  // NOLINT
      : kind(kind), rowWidths(std::move(rowWidths)) {}

  // An integer output that counts `rule`'s frames.
  static OutputMeaning countOf(CountRule rule);
  // An integer output that indexes something of `limit` entries: within [0, limit).
  static OutputMeaning indexBelow(int64_t limit);

  OutputKind kind;
  // Logits only: the widths of the rows each innermost row is made of, in order (the
  // recogniser's: its token logits, then its duration logits); what lies past them is one
  // more row. None: the innermost row is one.
  std::vector<int64_t> rowWidths;
  std::optional<CountRule> count{};  // counts only
  int64_t limit = 0;                 // indexes only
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
// nothing when it holds only values its meaning allows. Floats are checked against the
// float kinds; counts and indexes as integers of any element type (a float one must be a
// whole number), never narrowed before they are checked. A count's rule reads the other
// outputs and the inputs of the same prediction.
std::optional<std::string> outputFault(const MultiArray& array, const OutputMeaning& meaning,
                                       const std::string& model, const std::string& output,
                                       const std::map<std::string, MultiArray>& outputs = {},
                                       const std::map<std::string, MultiArray>& inputs = {});

// Checks the outputs of one prediction, given `inputs`, against `contract` and throws the
// first fault.
void checkOutputs(const std::map<std::string, MultiArray>& outputs, const OutputContract& contract,
                  const std::map<std::string, MultiArray>& inputs = {});

}  // namespace vocalframe::foundation
