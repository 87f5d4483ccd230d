#include "speech/foundation/ANEMemoryOptimizer.h"

#include <algorithm>
#include <cstring>

#include "speech/diarization/DiarizerError.h"
#include "speech/foundation/ANEMemoryUtils.h"
#include "speech/foundation/ANEOptimizer.h"

namespace vocalframe::foundation {

using diarization::DiarizerError;

MultiArray ANEMemoryOptimizer::createAlignedArray(const std::vector<int64_t>& shape,
                                                  MultiArrayDataType dataType) {
  try {
    return ANEMemoryUtils::createAlignedArray(shape, dataType, true);
  } catch (const ANEMemoryUtils::ANEMemoryException&) {
    diarization::throwDiarizerError(DiarizerError::memoryAllocationFailed);
  }
}

MultiArray ANEMemoryOptimizer::getPooledBuffer(const std::string& name, const std::vector<int64_t>& shape,
                                               MultiArrayDataType dataType) {
  std::lock_guard lock(bufferLock);
  auto found = bufferPool.find(name);
  if (found != bufferPool.end() && found->second.shape() == shape && found->second.dataType() == dataType) {
    return found->second;
  }
  MultiArray array = createAlignedArray(shape, dataType);
  bufferPool.insert_or_assign(name, array);
  return array;
}

void ANEMemoryOptimizer::preallocateBuffer(const std::string& name, const std::vector<int64_t>& shape,
                                           MultiArrayDataType dataType) {
  MultiArray array = createAlignedArray(shape, dataType);
  std::lock_guard lock(bufferLock);
  bufferPool.insert_or_assign(name, std::move(array));
}

void ANEMemoryOptimizer::clearBufferPool() {
  std::lock_guard lock(bufferLock);
  bufferPool.clear();
}

MultiArray ANEMemoryOptimizer::createZeroCopyView(const MultiArray& source, const std::vector<int64_t>& shape,
                                                  int64_t offset) {
  try {
    return ANEMemoryUtils::createZeroCopyView(source, offset, shape);
  } catch (const ANEMemoryUtils::ANEMemoryException&) {
    diarization::throwDiarizerError(DiarizerError::invalidArrayBounds);
  }
}

void ANEMemoryOptimizer::optimizedCopy(std::span<const float> samples, MultiArray& destination,
                                       int64_t offset, bool zeroFill) {
  if (destination.dataType() != MultiArrayDataType::float32) return;
  const int64_t count = destination.count();
  if (offset < 0 || offset > count) return;
  const int64_t n = std::min<int64_t>(count - offset, static_cast<int64_t>(samples.size()));
  float* data = destination.data<float>();
  if (destination.isDense()) {
    std::memmove(data + offset, samples.data(), static_cast<std::size_t>(n) * sizeof(float));
    if (zeroFill && offset + n < count) std::fill(data + offset + n, data + count, 0.0f);
    return;
  }
  // Padded rows: place each sample at its element's own position.
  for (int64_t i = 0; i < n; ++i) data[destination.offsetOfElement(offset + i)] = samples[i];
  if (zeroFill) {
    for (int64_t i = offset + n; i < count; ++i) data[destination.offsetOfElement(i)] = 0.0f;
  }
}

std::vector<ZeroCopyDiarizerFeatureProvider> ANEMemoryOptimizer::createBatchProviders(
    const std::vector<MultiArray>& waveforms, const std::vector<MultiArray>& masks) const {
  std::vector<ZeroCopyDiarizerFeatureProvider> providers;
  const std::size_t pairs = std::min(waveforms.size(), masks.size());
  providers.reserve(pairs);
  for (std::size_t i = 0; i < pairs; ++i) {
    providers.emplace_back(std::map<std::string, MultiArray>{{"waveform", waveforms[i]}, {"mask", masks[i]}});
  }
  return providers;
}

void ANEMemoryOptimizer::prefetch(const MultiArray& array) const { ANEOptimizer::prefetch(array); }

}  // namespace vocalframe::foundation
