#include "speech/foundation/MLArrayCache.h"

#include <algorithm>

#include "speech/foundation/ANEOptimizer.h"

namespace vocalframe::foundation {
namespace {

std::string arrayCacheShapeText(const std::vector<int64_t>& shape) {
  std::string text = "[";
  for (std::size_t k = 0; k < shape.size(); ++k) text += (k > 0 ? ", " : "") + std::to_string(shape[k]);
  return text + "]";
}

}  // namespace

MLArrayCache& MLArrayCache::shared() {
  static MLArrayCache cache(100);
  return cache;
}

MultiArray MLArrayCache::getArray(const std::vector<int64_t>& shape, MultiArrayDataType dataType) {
  {
    std::lock_guard guard(lock);
    auto found = cache.find({shape, dataType});
    if (found != cache.end() && !found->second.empty()) {
      MultiArray array = std::move(found->second.back());
      found->second.pop_back();
      return array;
    }
  }
  return ANEOptimizer::createAlignedArray(shape, dataType);
}

void MLArrayCache::prewarm(const std::vector<std::pair<std::vector<int64_t>, MultiArrayDataType>>& shapes) {
  logger.info("Pre-warming cache with " + std::to_string(shapes.size()) + " shapes");
  if (shapes.empty()) return;
  const int count = static_cast<int>(shapes.size());
  const int perShape = std::min(maxCacheSize / count, 5);
  std::lock_guard guard(lock);
  for (const auto& [shape, dataType] : shapes) {
    if (count > maxCacheSize) {
      cache.insert_or_assign({shape, dataType}, std::vector<MultiArray>{});
      continue;
    }
    std::vector<MultiArray> arrays;
    try {
      for (int i = 0; i < perShape; ++i) arrays.push_back(ANEOptimizer::createAlignedArray(shape, dataType));
    } catch (const PlatformError& error) {
      logger.error("Failed to pre-warm shape " + arrayCacheShapeText(shape) + ": " + error.what());
      continue;
    }
    cache.insert_or_assign({shape, dataType}, std::move(arrays));
  }
}

std::vector<MultiArray> MLArrayCache::cachedArrays(const CacheKey& key) {
  std::lock_guard guard(lock);
  auto found = cache.find(key);
  return found == cache.end() ? std::vector<MultiArray>{} : found->second;
}

}  // namespace vocalframe::foundation
