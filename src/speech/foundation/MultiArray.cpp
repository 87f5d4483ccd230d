#include "speech/foundation/MultiArray.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <numeric>

namespace vocalframe::foundation {

std::size_t elementSize(MultiArrayDataType dataType) {
  switch (dataType) {
    case MultiArrayDataType::boolean:
      return 1;
    case MultiArrayDataType::float16:
      return 2;
    case MultiArrayDataType::float64:
    case MultiArrayDataType::int64:
      return 8;
    case MultiArrayDataType::float32:
    case MultiArrayDataType::int32:
      return 4;
  }
  return 4;
}

MultiArray::MultiArray(std::shared_ptr<std::byte> block, std::byte* data, std::size_t extentBytes,
                       MultiArrayDataType dataType, std::vector<int64_t> shape, std::vector<int64_t> strides)
    : block_(std::move(block)),
      data_(data),
      extentBytes_(extentBytes),
      dataType_(dataType),
      shape_(std::move(shape)),
      strides_(std::move(strides)) {
  assert(shape_.size() == strides_.size());
}

int64_t MultiArray::count() const {
  return std::accumulate(shape_.begin(), shape_.end(), int64_t{1}, std::multiplies<>());
}

std::size_t MultiArray::spanBytes() const {
  if (count() == 0) return 0;
  int64_t last = 0;
  for (std::size_t k = 0; k < shape_.size(); ++k) last += (shape_[k] - 1) * strides_[k];
  return static_cast<std::size_t>(last + 1) * elementSize(dataType_);
}

bool MultiArray::isDense() const {
  const auto dense = denseStrides(shape_);
  for (std::size_t k = 0; k < shape_.size(); ++k) {
    if (shape_[k] > 1 && strides_[k] != dense[k]) return false;
  }
  return true;
}

int64_t MultiArray::offsetOfElement(int64_t index) const {
  int64_t offset = 0;
  for (std::size_t k = shape_.size(); k-- > 0;) {
    offset += (index % shape_[k]) * strides_[k];
    index /= shape_[k];
  }
  return offset;
}

bool MultiArray::sharesMemoryWith(const MultiArray& other) const {
  const std::byte* begin = data_;
  const std::byte* end = data_ + spanBytes();
  const std::byte* otherBegin = other.data_;
  const std::byte* otherEnd = other.data_ + other.spanBytes();
  return begin < otherEnd && otherBegin < end;
}

std::vector<int64_t> denseStrides(const std::vector<int64_t>& shape) {
  std::vector<int64_t> strides(shape.size(), 1);
  for (std::size_t k = shape.size(); k-- > 1;) strides[k - 1] = strides[k] * shape[k];
  return strides;
}

MultiArray zeroedDenseArray(const std::vector<int64_t>& shape, MultiArrayDataType dataType) {
  const int64_t count = std::accumulate(shape.begin(), shape.end(), int64_t{1}, std::multiplies<>());
  const std::size_t bytes = static_cast<std::size_t>(std::max<int64_t>(count, 1)) * elementSize(dataType);
  std::shared_ptr<std::byte> block(new std::byte[bytes](), std::default_delete<std::byte[]>());
  return MultiArray(block, block.get(), bytes, dataType, shape, denseStrides(shape));
}

}  // namespace vocalframe::foundation
