#include "speech/asr/TdtDecoderState.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "speech/asr/ASRConstants.h"
#include "speech/foundation/ANEMemoryUtils.h"

namespace vocalframe::asr {

using foundation::MultiArray;
using foundation::MultiArrayDataType;

namespace {

MultiArray zeroState() {
  return foundation::ANEMemoryUtils::createAlignedArray({2, 1, ASRConstants::decoderHiddenSize},
                                                        MultiArrayDataType::float32, true);
}

void zero(const MultiArray& array) {
  for (int64_t i = 0; i < array.count(); ++i) array.data<float>()[array.offsetOfElement(i)] = 0.0f;
}

bool sameValues(const MultiArray& a, const MultiArray& b) {
  if (a.count() != b.count()) return false;
  for (int64_t i = 0; i < a.count(); ++i) {
    if (a.data<float>()[a.offsetOfElement(i)] != b.data<float>()[b.offsetOfElement(i)]) return false;
  }
  return true;
}

}  // namespace

// One double buffer: `buffers[current]` is the state, the other receives the next step.
struct DoubleBuffer {
  std::array<MultiArray, 2> buffers;
  int current = 0;

  const MultiArray& now() const { return buffers[current]; }
  const MultiArray& next() const { return buffers[1 - current]; }
  void take(const MultiArray& output) {
    if (output.sharesMemoryWith(now())) return;
    if (!output.sharesMemoryWith(next())) copyArrayElements(output, next());
    current = 1 - current;
  }
};

struct TdtDecoderState::Recurrent {
  DoubleBuffer hidden{{zeroState(), zeroState()}};
  DoubleBuffer cell{{zeroState(), zeroState()}};
};

TdtDecoderState::TdtDecoderState() : recurrent_(std::make_shared<Recurrent>()) {}

TdtDecoderState TdtDecoderState::make() {
  try {
    return TdtDecoderState();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Failed to allocate decoder state: %s\n", error.what());
    std::abort();
  }
}

const MultiArray& TdtDecoderState::hiddenState() const { return recurrent_->hidden.now(); }
const MultiArray& TdtDecoderState::cellState() const { return recurrent_->cell.now(); }
const MultiArray& TdtDecoderState::nextHiddenState() const { return recurrent_->hidden.next(); }
const MultiArray& TdtDecoderState::nextCellState() const { return recurrent_->cell.next(); }

void TdtDecoderState::reset() {
  zeroRecurrentState();
  lastToken.reset();
  predictorOutput.reset();
  timeJump.reset();
}

void TdtDecoderState::zeroRecurrentState() {
  zero(hiddenState());
  zero(cellState());
}

void TdtDecoderState::update(const foundation::FeatureProvider& output) {
  if (auto hidden = output.featureValue("h_out")) recurrent_->hidden.take(*hidden);
  if (auto cell = output.featureValue("c_out")) recurrent_->cell.take(*cell);
}

bool TdtDecoderState::hasSameRecurrentValues(const TdtDecoderState& other) const {
  return sameValues(hiddenState(), other.hiddenState()) && sameValues(cellState(), other.cellState());
}

void copyArrayElements(const MultiArray& source, const MultiArray& destination) {
  const std::size_t size = foundation::elementSize(destination.dataType());
  for (int64_t i = 0; i < destination.count(); ++i) {
    std::memcpy(destination.dataPointer() + destination.offsetOfElement(i) * static_cast<int64_t>(size),
                source.dataPointer() + source.offsetOfElement(i) * static_cast<int64_t>(size), size);
  }
}

}  // namespace vocalframe::asr
