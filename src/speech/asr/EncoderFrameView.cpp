#include "speech/asr/EncoderFrameView.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "speech/asr/ASRConstants.h"
#include "speech/asr/ASRError.h"

namespace vocalframe::asr {

using foundation::MultiArray;
using foundation::MultiArrayDataType;

namespace {

bool fitsInt32(int64_t value) {
  return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

}  // namespace

std::string shapeList(const std::vector<int64_t>& shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
  return text + "]";
}

std::string dataTypeDescription(MultiArrayDataType dataType) {
  switch (dataType) {
    case MultiArrayDataType::float16:
      return "float16";
    case MultiArrayDataType::float32:
      return "float32";
    case MultiArrayDataType::float64:
      return "float64";
    case MultiArrayDataType::int32:
      return "int32";
    case MultiArrayDataType::int64:
      return "int64";
    case MultiArrayDataType::boolean:
      return "bool";
  }
  return "unknown";
}

void stridedCopy(const float* source, int64_t sourceStride, float* destination, int64_t destinationStride,
                 int64_t count) {
  if (sourceStride == 1 && destinationStride == 1) {
    if (source != destination)
      std::memmove(destination, source, static_cast<std::size_t>(count) * sizeof(float));
    return;
  }
  for (int64_t i = 0; i < count; ++i) destination[i * destinationStride] = source[i * sourceStride];
}

EncoderFrameView::EncoderFrameView(const MultiArray& array, int64_t validLength) : array_(array) {
  const auto& shape = array.shape();
  if (shape.size() != 3)
    throw ASRException::processingFailed("Invalid encoder output shape: " + shapeList(shape));
  if (shape[0] != 1)
    throw ASRException::processingFailed("Unsupported batch dimension: " + std::to_string(shape[0]));
  if (shape[1] == ASRConstants::encoderHiddenSize) {
    hiddenAxis_ = 1;
    timeAxis_ = 2;
  } else if (shape[2] == ASRConstants::encoderHiddenSize) {
    hiddenAxis_ = 2;
    timeAxis_ = 1;
  } else {
    throw ASRException::processingFailed("Encoder hidden size mismatch: " + shapeList(shape));
  }
  timeStride_ = array.strides()[static_cast<std::size_t>(timeAxis_)];
  hiddenStride_ = array.strides()[static_cast<std::size_t>(hiddenAxis_)];
  count_ = std::min(shape[static_cast<std::size_t>(timeAxis_)], validLength);
  if (count_ < 1) throw ASRException::processingFailed("Encoder output has no frames");
  if (array.dataType() != MultiArrayDataType::float32) {
    throw ASRException::processingFailed("Unsupported encoder output type: " +
                                         dataTypeDescription(array.dataType()));
  }
  basePointer_ = array.data<float>();
  hiddenSize_ = ASRConstants::encoderHiddenSize;
  // A negative time stride runs backwards from the last frame's start.
  timeBaseOffset_ = timeStride_ >= 0 ? 0 : -timeStride_ * (shape[static_cast<std::size_t>(timeAxis_)] - 1);
}

void EncoderFrameView::copyFrame(int64_t index, float* destination, int64_t destinationStride) const {
  if (index < 0 || index >= count_) {
    throw ASRException::processingFailed("Encoder frame index out of range: " + std::to_string(index));
  }
  const int64_t offset = index * timeStride_ + timeBaseOffset_;
  if (hiddenStride_ == 0) throw ASRException::processingFailed("Invalid hidden stride: 0");
  if (!fitsInt32(hiddenSize_)) throw ASRException::processingFailed("Hidden size exceeds supported range");
  if (!fitsInt32(hiddenStride_))
    throw ASRException::processingFailed("Hidden stride exceeds supported range");
  if (!fitsInt32(destinationStride)) {
    throw ASRException::processingFailed("Destination stride exceeds supported range");
  }
  stridedCopy(basePointer_ + offset, hiddenStride_, destination, destinationStride, hiddenSize_);
}

}  // namespace vocalframe::asr
