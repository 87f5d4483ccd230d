#include "speech/foundation/ANEOptimizer.h"

#include "speech/foundation/Float16.h"
#include "speech/foundation/PackageError.h"

namespace vocalframe::foundation::ANEOptimizer {
namespace {

constexpr const char* kDomain = "ANEOptimizer";

}  // namespace

MultiArray createAlignedArray(const std::vector<int64_t>& shape, MultiArrayDataType dataType) {
  try {
    return ANEMemoryUtils::createAlignedArray(shape, dataType, false);
  } catch (const ANEMemoryUtils::ANEMemoryException& error) {
    if (error.code() == ANEMemoryUtils::ANEMemoryError::allocationFailed) {
      throw PlatformError(kDomain, -1, "Failed to allocate aligned memory for a model array");
    }
    throw PlatformError(kDomain, -1, std::string("Model array allocation error: ") + error.what());
  }
}

std::vector<int64_t> calculateOptimalStrides(const std::vector<int64_t>& shape) {
  return ANEMemoryUtils::calculateOptimalStrides(shape);
}

MultiArray createZeroCopyView(const MultiArray& source, const std::vector<int64_t>& shape, int64_t offset) {
  try {
    return ANEMemoryUtils::createZeroCopyView(source, offset, shape);
  } catch (const ANEMemoryUtils::ANEMemoryException&) {
    throw PlatformError(kDomain, -2, "View exceeds source array bounds");
  }
}

MultiArray convertToFloat16(const MultiArray& array) {
  if (array.dataType() != MultiArrayDataType::float32) {
    throw PlatformError(kDomain, -3, "Input must be float32");
  }
  MultiArray result = createAlignedArray(array.shape(), MultiArrayDataType::float16);
  // Both arrays may pad their rows, so convert one innermost row at a time.
  const int64_t length = rowLength(array.shape());
  const float* source = array.data<float>();
  uint16_t* destination = result.data<uint16_t>();
  forEachRow(array.shape(), array.strides(), result.strides(), [&](int64_t from, int64_t to) {
    for (int64_t i = 0; i < length; ++i) destination[to + i] = floatToHalf(source[from + i]);
  });
  return result;
}

ComputeUnits optimalComputeUnits(ModelType) { return ComputeUnits::cpuAndNeuralEngine; }

void prefetch(const MultiArray& array) {
  if (array.count() < 1) return;
  // Touching the first and the last element brings both ends into the cache.
  const std::size_t lastByte =
      static_cast<std::size_t>(array.offsetOfElement(array.count() - 1)) * elementSize(array.dataType());
  volatile std::byte first = array.dataPointer()[0];
  volatile std::byte last = array.dataPointer()[lastByte];
  static_cast<void>(first);
  static_cast<void>(last);
}

}  // namespace vocalframe::foundation::ANEOptimizer
