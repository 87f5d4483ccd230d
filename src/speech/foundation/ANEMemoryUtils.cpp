#include "speech/foundation/ANEMemoryUtils.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace vocalframe::foundation::ANEMemoryUtils {
namespace {

[[noreturn]] void fail(ANEMemoryError error) { throw ANEMemoryException(error, description(error)); }

bool validShape(const std::vector<int64_t>& shape) {
  for (int64_t d : shape) {
    if (d < 0) return false;
  }
  return true;
}

}  // namespace

std::string description(ANEMemoryError error) {
  switch (error) {
    case ANEMemoryError::allocationFailed:
      return "Failed to allocate aligned memory for a model array";
    case ANEMemoryError::invalidShape:
      return "Invalid array shape";
    case ANEMemoryError::unsupportedDataType:
      return "Unsupported array data type";
  }
  return {};
}

std::vector<int64_t> calculateOptimalStrides(const std::vector<int64_t>& shape) {
  const std::size_t n = shape.size();
  std::vector<int64_t> strides(n, 1);
  if (n >= 2) {
    strides[n - 2] = (shape[n - 1] + aneTileSize - 1) / aneTileSize * aneTileSize;
    for (std::size_t k = n - 2; k-- > 0;) strides[k] = strides[k + 1] * shape[k + 1];
  }
  return strides;
}

MultiArray createAlignedArray(const std::vector<int64_t>& shape, MultiArrayDataType dataType,
                              bool zeroClear) {
  if (!validShape(shape)) fail(ANEMemoryError::invalidShape);
  auto strides = calculateOptimalStrides(shape);
  const int64_t elementCount = shape.empty() ? 0 : strides[0] * shape[0];
  const std::size_t bytes = static_cast<std::size_t>(elementCount) * foundation::elementSize(dataType);
  const std::size_t size = std::max(aneAlignment, (bytes + aneAlignment - 1) / aneAlignment * aneAlignment);
  auto* memory = static_cast<std::byte*>(std::aligned_alloc(aneAlignment, size));
  if (memory == nullptr) fail(ANEMemoryError::allocationFailed);
  if (zeroClear) std::memset(memory, 0, size);
  std::shared_ptr<std::byte> block(memory, [](std::byte* p) { std::free(p); });
  return MultiArray(std::move(block), memory, size, dataType, shape, std::move(strides));
}

MultiArray createZeroCopyView(const MultiArray& source, int64_t offset, const std::vector<int64_t>& shape,
                              const std::optional<std::vector<int64_t>>& strides) {
  const std::size_t size = foundation::elementSize(source.dataType());
  MultiArray probe(nullptr, nullptr, 0, source.dataType(), shape,
                   strides.value_or(calculateOptimalStrides(shape)));
  const int64_t viewCount = probe.count();
  if (offset < 0 || !validShape(shape) || probe.strides().size() != shape.size() ||
      source.count() * static_cast<int64_t>(size) < (offset + viewCount) * static_cast<int64_t>(size)) {
    fail(ANEMemoryError::invalidShape);
  }
  // The view's strides may pad its rows: its whole span must stay inside the block.
  const std::size_t startByte = static_cast<std::size_t>(offset) * size;
  if (startByte + probe.spanBytes() > source.extentBytes()) fail(ANEMemoryError::invalidShape);
  return MultiArray(source.block(), source.dataPointer() + startByte, source.extentBytes() - startByte,
                    source.dataType(), shape, probe.strides());
}

std::size_t elementSize(MultiArrayDataType dataType) { return foundation::elementSize(dataType); }

bool isAligned(const MultiArray& array) {
  return reinterpret_cast<std::uintptr_t>(array.dataPointer()) % aneAlignment == 0;
}

void prefetch(const MultiArray& array) {
  // Reading the descriptors is all there is to do: the data stays where it is.
  static_cast<void>(array.dataPointer());
  static_cast<void>(array.dataType());
  static_cast<void>(array.count());
}

}  // namespace vocalframe::foundation::ANEMemoryUtils
