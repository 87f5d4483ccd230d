#include "speech/asr_decoder/Qwen3KeyValueCache.h"

#include <cassert>
#include <cstring>
#include <functional>
#include <numeric>

#include "speech/foundation/MLModel.h"

namespace vocalframe::asr_decoder {

Qwen3KeyValueCache::Qwen3KeyValueCache(const Qwen3DecoderCaches& layout) : layout_(layout) {
  const auto type = foundation::arrayDataType(layout_.elementType);
  const int64_t rowElements =
      std::accumulate(layout_.shape.begin() + 2, layout_.shape.end(), int64_t{1}, std::multiplies<>());
  rowBytes_ = static_cast<std::size_t>(rowElements) * foundation::elementSize(type);
  for (std::size_t c = 0; c < layout_.inputNames.size(); ++c)
    caches_.push_back(foundation::zeroedDenseArray(layout_.shape, type));
}

void Qwen3KeyValueCache::addInputs(std::map<std::string, foundation::MultiArray>& inputs) const {
  for (std::size_t c = 0; c < caches_.size(); ++c) inputs.insert_or_assign(layout_.inputNames[c], caches_[c]);
}

std::map<std::string, foundation::MultiArray> Qwen3KeyValueCache::rowsFor(int64_t count) {
  std::vector<int64_t> shape = layout_.shape;
  shape[1] = count;
  if (rows_.empty() || rows_[0].shape() != shape) {
    rows_.clear();
    for (std::size_t c = 0; c < caches_.size(); ++c)
      rows_.push_back(foundation::zeroedDenseArray(shape, foundation::arrayDataType(layout_.elementType)));
  }
  std::map<std::string, foundation::MultiArray> backings;
  for (std::size_t c = 0; c < rows_.size(); ++c) backings.emplace(layout_.outputNames[c], rows_[c]);
  return backings;
}

void Qwen3KeyValueCache::write(int64_t first, int64_t count) {
  assert(first >= 0 && first + count <= layout_.capacity && !rows_.empty() && rows_[0].shape()[1] == count);
  for (std::size_t c = 0; c < caches_.size(); ++c) {
    std::memcpy(caches_[c].dataPointer() + static_cast<std::size_t>(first) * rowBytes_,
                rows_[c].dataPointer(), static_cast<std::size_t>(count) * rowBytes_);
  }
}

}  // namespace vocalframe::asr_decoder
