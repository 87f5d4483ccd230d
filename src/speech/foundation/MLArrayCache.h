#pragma once
// Ready-made, aligned model input arrays per (shape, data type), so the
// recogniser's repeated requests are served without an allocation. Arrays handed
// out belong to the caller; none come back. One shared instance serves the
// process; every operation runs under the cache's lock, so a pre-warm is seen
// whole or not at all. Any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "speech/foundation/AppLogger.h"
#include "speech/foundation/MultiArray.h"

namespace vocalframe::foundation {

class MLArrayCache {
 public:
  struct CacheKey {
    std::vector<int64_t> shape;
    MultiArrayDataType dataType;
    auto operator<=>(const CacheKey&) const = default;
  };

  explicit MLArrayCache(int maxCacheSize = 100) : maxCacheSize(maxCacheSize) {}
  static MLArrayCache& shared();

  // The most recently pre-warmed array of the key, or a new one. Throws
  // `PlatformError` ("ANEOptimizer", -1) when allocation fails.
  MultiArray getArray(const std::vector<int64_t>& shape, MultiArrayDataType dataType);
  // At most 5 arrays per shape and 100 in all; a failed shape is logged and skipped.
  void prewarm(const std::vector<std::pair<std::vector<int64_t>, MultiArrayDataType>>& shapes);
  // What the cache holds for a key, oldest first (the next `getArray` takes the last).
  std::vector<MultiArray> cachedArrays(const CacheKey& key);

 private:
  const int maxCacheSize;
  AppLogger logger{"MLArrayCache"};
  std::mutex lock;
  std::map<CacheKey, std::vector<MultiArray>> cache;  // guarded by lock
};

}  // namespace vocalframe::foundation
