#pragma once
// The arrays a graph carries from call to call: every input "state_i" of the graph,
// replaced after each call by its output "out_state_i". They start as zeros of the
// declared shape: a free length takes the start length, a fixed one (0 included)
// stays as declared. Each output is checked against the lengths its input fixes as
// it comes back, so a graph whose declared output length is free fails at its first
// call with its name, not at the next one inside the runtime. Where input and output
// declare the same fixed shape, the array that was read becomes the one the next
// call writes into, so that the large caches are never copied. One synthesis call's
// task uses a state at a time.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "speech/foundation/MLModel.h"

namespace vocalframe::synthesis {

class GraphState {
 public:
  explicit GraphState(const foundation::MLModel& model);

  // Runs `model` on `inputs` and the state, and takes its new state. Throws
  // PocketTTSException (processingFailed "Missing <label> state output: out_state_i";
  // contractMismatch for an output that does not fit its input) and the runtime's errors.
  foundation::ZeroCopyFeatureProvider run(foundation::MLModel& model,
                                          std::map<std::string, foundation::MultiArray> inputs,
                                          const std::string& label);

  std::size_t size() const { return slots_.size(); }
  const foundation::MultiArray& array(const std::string& input) const;

 private:
  struct Slot {
    std::string input;
    std::string output;
    foundation::TensorDescription declared;  // the input's
    foundation::MultiArray array;
    std::optional<foundation::MultiArray> spare;  // written by the next call
  };
  std::vector<Slot> slots_;
};

}  // namespace vocalframe::synthesis
