#pragma once
// A named pool of reusable, aligned model input buffers, one per owning
// component. Every operation may be called from any thread; the pool is guarded
// by one lock per optimizer. A pooled buffer is shared by everyone asking for
// its name: callers must not use one buffer from two places at once.

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "speech/foundation/FeatureProvider.h"
#include "speech/foundation/MultiArray.h"

namespace vocalframe::foundation {

class ANEMemoryOptimizer {
 public:
  static constexpr std::size_t aneAlignment = 64;
  static constexpr int64_t aneTileSize = 16;

  // Zero-filled. Throws `DiarizerError::memoryAllocationFailed`.
  MultiArray createAlignedArray(const std::vector<int64_t>& shape, MultiArrayDataType dataType);
  // The pooled array of that name when shape and type match, else a new one
  // that replaces the entry.
  MultiArray getPooledBuffer(const std::string& name, const std::vector<int64_t>& shape,
                             MultiArrayDataType dataType);
  void preallocateBuffer(const std::string& name, const std::vector<int64_t>& shape,
                         MultiArrayDataType dataType);
  void clearBufferPool();
  // Throws `DiarizerError::invalidArrayBounds` when the view exceeds the source.
  MultiArray createZeroCopyView(const MultiArray& source, const std::vector<int64_t>& shape, int64_t offset);
  // Copies samples into the elements from `offset` on (in row-major order) of a
  // 32-bit float array; other arrays are left alone.
  void optimizedCopy(std::span<const float> samples, MultiArray& destination, int64_t offset, bool zeroFill);
  std::vector<ZeroCopyDiarizerFeatureProvider> createBatchProviders(
      const std::vector<MultiArray>& waveforms, const std::vector<MultiArray>& masks) const;
  void prefetch(const MultiArray& array) const;

 private:
  std::mutex bufferLock;
  std::map<std::string, MultiArray> bufferPool;  // guarded by bufferLock
};

}  // namespace vocalframe::foundation
