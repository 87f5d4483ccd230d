#pragma once
// The recurrent state of the decoder network plus what one decode call leaves
// for the next. The hidden and cell states are double-buffered: a model step
// reads the current buffers and writes the other ones, which then become
// current, so an output is never written into the input it is computed from.
// Both buffers and the choice of the current one sit behind one shared handle:
// every copy of a state sees the newest values. One call at a time per state.

#include <memory>
#include <optional>

#include "speech/foundation/FeatureProvider.h"
#include "speech/foundation/MultiArray.h"

namespace vocalframe::asr {

class TdtDecoderState {
 public:
  // Two zeroed [2, 1, 640] float arrays per state. Throws the array allocation error.
  TdtDecoderState();
  // As the constructor, but an allocation failure is unrecoverable: it ends the
  // process with "Failed to allocate decoder state: " and the error.
  static TdtDecoderState make();

  const foundation::MultiArray& hiddenState() const;
  const foundation::MultiArray& cellState() const;
  // The buffers the next model step writes into (its output backings).
  const foundation::MultiArray& nextHiddenState() const;
  const foundation::MultiArray& nextCellState() const;

  // Zeroes the current arrays and clears the three carried values.
  void reset();
  // Zeroes the current arrays only.
  void zeroRecurrentState();
  // "h_out" and "c_out" of a decoder step become the current arrays; a missing
  // one leaves its array as it was.
  void update(const foundation::FeatureProvider& output);
  // True when both states hold the same recurrent values.
  bool hasSameRecurrentValues(const TdtDecoderState& other) const;

  std::optional<int> lastToken;
  std::optional<foundation::MultiArray> predictorOutput;
  std::optional<int> timeJump;

 private:
  struct Recurrent;
  std::shared_ptr<Recurrent> recurrent_;
};

// destination[i] = source[i] for every element in row-major order; both arrays
// have the same element type and at least the destination's count.
void copyArrayElements(const foundation::MultiArray& source, const foundation::MultiArray& destination);

}  // namespace vocalframe::asr
