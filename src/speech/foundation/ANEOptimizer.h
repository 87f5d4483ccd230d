#pragma once
// The array entry points the recogniser uses: aligned arrays and views that
// fail with a system-style error (domain "ANEOptimizer"), 32-bit to 16-bit float
// conversion and the compute units per model kind. Stateless; any thread.

#include <cstdint>
#include <vector>

#include "speech/foundation/ANEMemoryUtils.h"
#include "speech/foundation/ComputeUnits.h"
#include "speech/foundation/MultiArray.h"

namespace vocalframe::foundation::ANEOptimizer {

inline constexpr std::size_t aneAlignment = 64;
inline constexpr int64_t aneTileSize = 16;

enum class ModelType { encoder, decoder, joint };

// Not zero-filled. Throws `PlatformError` ("ANEOptimizer", -1).
MultiArray createAlignedArray(const std::vector<int64_t>& shape, MultiArrayDataType dataType);
std::vector<int64_t> calculateOptimalStrides(const std::vector<int64_t>& shape);
// Throws `PlatformError` ("ANEOptimizer", -2) when the view exceeds the source.
MultiArray createZeroCopyView(const MultiArray& source, const std::vector<int64_t>& shape, int64_t offset);
// Throws `PlatformError` ("ANEOptimizer", -3) unless the input is 32-bit float.
MultiArray convertToFloat16(const MultiArray& array);
ComputeUnits optimalComputeUnits(ModelType modelType);
void prefetch(const MultiArray& array);

}  // namespace vocalframe::foundation::ANEOptimizer
