#pragma once
// The allocation and stride rules every model array of the package follows:
// 64-byte aligned blocks, the innermost row padded to a multiple of 16 elements,
// and views into existing arrays without copying. Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "speech/foundation/MultiArray.h"
#include "speech/foundation/PackageError.h"

namespace vocalframe::foundation::ANEMemoryUtils {

inline constexpr std::size_t aneAlignment = 64;
inline constexpr int64_t aneTileSize = 16;

enum class ANEMemoryError { allocationFailed, invalidShape, unsupportedDataType };
std::string description(ANEMemoryError error);
using ANEMemoryException = PackageError<ANEMemoryError>;

std::vector<int64_t> calculateOptimalStrides(const std::vector<int64_t>& shape);

// A new array owning an aligned block; its contents are undefined unless
// `zeroClear` is set. Throws `allocationFailed`.
MultiArray createAlignedArray(const std::vector<int64_t>& shape, MultiArrayDataType dataType, bool zeroClear);

// A view `offset` elements into `source`, with the optimal strides of `shape`
// unless `strides` are given. Throws `invalidShape` when it does not fit.
MultiArray createZeroCopyView(const MultiArray& source, int64_t offset, const std::vector<int64_t>& shape,
                              const std::optional<std::vector<int64_t>>& strides = std::nullopt);

std::size_t elementSize(MultiArrayDataType dataType);
bool isAligned(const MultiArray& array);
void prefetch(const MultiArray& array);

}  // namespace vocalframe::foundation::ANEMemoryUtils
