#include "speech/synthesis/SynthesisArrays.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>

#include "speech/foundation/Float16.h"
#include "speech/foundation/GraphContract.h"
#include "speech/synthesis/PocketTTSError.h"

namespace vocalframe::synthesis::PocketTtsSynthesizer {

using foundation::MultiArray;
using foundation::MultiArrayDataType;

MultiArray makeZeroArray(MultiArrayDataType dataType, const std::vector<int64_t>& shape) {
  const int64_t count = std::accumulate(shape.begin(), shape.end(), int64_t{1}, std::multiplies<>());
  const std::size_t bytes =
      static_cast<std::size_t>(std::max<int64_t>(count, 1)) * foundation::elementSize(dataType);
  std::shared_ptr<std::byte> block(new std::byte[bytes](), std::default_delete<std::byte[]>());
  return MultiArray(block, block.get(), bytes, dataType, shape, foundation::denseStrides(shape));
}

MultiArray makeFloatArray(const std::vector<int64_t>& shape) {
  return makeZeroArray(MultiArrayDataType::float32, shape);
}

MultiArray makeFloatArray(const std::vector<int64_t>& shape, std::span<const float> values) {
  MultiArray array = makeFloatArray(shape);
  std::copy_n(values.begin(), std::min<std::size_t>(values.size(), static_cast<std::size_t>(array.count())),
              array.data<float>());
  return array;
}

MultiArray makeTokenArray(const std::vector<int64_t>& ids) {
  MultiArray array = makeZeroArray(MultiArrayDataType::int64, {1, static_cast<int64_t>(ids.size())});
  std::copy(ids.begin(), ids.end(), array.data<int64_t>());
  return array;
}

MultiArray makeRowArray(const MultiArray& array, std::size_t n) {
  const std::vector<float> values = floatsFromMultiArray(array, n);
  return makeFloatArray({1, static_cast<int64_t>(n)}, values);
}

std::vector<float> floatsFromMultiArray(const MultiArray& array, std::size_t count) {
  const bool half = array.dataType() == MultiArrayDataType::float16;
  if (!half && array.dataType() != MultiArrayDataType::float32) {
    throw PocketTTSException::processingFailed("Model output is not a float array");
  }
  if (static_cast<std::size_t>(std::max<int64_t>(array.count(), 0)) < count) {
    throw PocketTTSException::processingFailed("Model output holds " + std::to_string(array.count()) +
                                               " values, " + std::to_string(count) + " needed");
  }
  std::vector<float> values(count);
  for (std::size_t i = 0; i < count; ++i) {
    const int64_t offset = array.offsetOfElement(static_cast<int64_t>(i));
    values[i] =
        half ? foundation::halfToFloat(array.data<std::uint16_t>()[offset]) : array.data<float>()[offset];
  }
  return values;
}

const MultiArray& requireOutput(const foundation::ZeroCopyFeatureProvider& result, const std::string& name,
                                const std::string& missingMessage) {
  const auto found = result.features().find(name);
  if (found == result.features().end()) throw PocketTTSException::processingFailed(missingMessage);
  return found->second;
}

const MultiArray& requireShape(const MultiArray& array, const std::string& graph, const std::string& name,
                               const std::vector<int64_t>& asked) {
  if (!foundation::shapesAgree(array.shape(), asked)) {
    throw PocketTTSException::contractMismatch(graph + ": output \"" + name + "\" came back as " +
                                               foundation::shapeText(array.shape()) + ", not the " +
                                               foundation::shapeText(asked) + " asked for");
  }
  return array;
}

const MultiArray& requireOutput(const foundation::ZeroCopyFeatureProvider& result, const std::string& name,
                                const std::string& missingMessage, const std::string& graph,
                                const std::vector<int64_t>& asked) {
  return requireShape(requireOutput(result, name, missingMessage), graph, name, asked);
}

}  // namespace vocalframe::synthesis::PocketTtsSynthesizer
