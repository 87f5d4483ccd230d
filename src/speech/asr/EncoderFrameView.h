#pragma once
// A checked, strided view of the encoder's output, [1, 1024, T] or [1, T, 1024],
// from which the decoder copies one 1024-value frame at a time straight into
// the joint model's input. Lives for one decode call; must not outlive its array.

#include <cstdint>
#include <string>

#include "speech/foundation/MultiArray.h"

namespace vocalframe::asr {

class EncoderFrameView {
 public:
  // Throws `ASRException` (processingFailed) for a shape, batch, hidden size,
  // frame count or element type the decoder cannot read.
  EncoderFrameView(const foundation::MultiArray& array, int64_t validLength);

  int64_t hiddenSize() const { return hiddenSize_; }
  int64_t count() const { return count_; }
  int timeAxis() const { return timeAxis_; }
  int hiddenAxis() const { return hiddenAxis_; }
  int64_t timeStride() const { return timeStride_; }
  int64_t hiddenStride() const { return hiddenStride_; }

  // Copies frame `index` to `destination`, one value every `destinationStride` floats.
  void copyFrame(int64_t index, float* destination, int64_t destinationStride) const;

 private:
  foundation::MultiArray array_;
  int64_t hiddenSize_ = 0;
  int64_t count_ = 0;
  int timeAxis_ = 2;
  int hiddenAxis_ = 1;
  int64_t timeStride_ = 0;
  int64_t hiddenStride_ = 0;
  int64_t timeBaseOffset_ = 0;
  const float* basePointer_ = nullptr;
};

// "[1, 1024, 188]".
std::string shapeList(const std::vector<int64_t>& shape);
// The element type's name: "float16", "float32", "float64", "int32", "int64".
std::string dataTypeDescription(foundation::MultiArrayDataType dataType);
// Copies `count` floats with the given strides; one block move when both are 1.
void stridedCopy(const float* source, int64_t sourceStride, float* destination, int64_t destinationStride,
                 int64_t count);

}  // namespace vocalframe::asr
