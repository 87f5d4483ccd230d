#pragma once
// The small dense arrays the synthesis models take and give: made from float
// values, and read back as floats after checking that a model output is a 16- or
// 32-bit float array holding at least as many values as are read. Outputs are taken
// only in the shape the call asked for, so that a larger one is never cut to its first
// row. Any thread.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "speech/foundation/FeatureProvider.h"
#include "speech/foundation/MultiArray.h"

namespace vocalframe::synthesis::PocketTtsSynthesizer {

// A dense array of `dataType` and `shape`, every element 0.
foundation::MultiArray makeZeroArray(foundation::MultiArrayDataType dataType,
                                     const std::vector<int64_t>& shape);
// A dense 32-bit float array of `shape`, every element 0.
foundation::MultiArray makeFloatArray(const std::vector<int64_t>& shape);
// A dense array of `shape` holding `values` (as many as the shape has elements).
foundation::MultiArray makeFloatArray(const std::vector<int64_t>& shape, std::span<const float> values);

// [1, ids] holding the ids as 64-bit integers.
foundation::MultiArray makeTokenArray(const std::vector<int64_t>& ids);
// [1, n] holding the first n values of `array` read as floats.
foundation::MultiArray makeRowArray(const foundation::MultiArray& array, std::size_t n);

// The first `count` values; throws PocketTTSException (processingFailed) when the
// array is no 16- or 32-bit float array or holds fewer values.
std::vector<float> floatsFromMultiArray(const foundation::MultiArray& array, std::size_t count);

// The output `name` of a prediction; throws processingFailed with `missingMessage`
// when the model gave none.
const foundation::MultiArray& requireOutput(const foundation::ZeroCopyFeatureProvider& result,
                                            const std::string& name, const std::string& missingMessage);
// `array`, the output `name` of `graph`, when its shape is `asked` (a negative length
// takes any); otherwise throws PocketTTSException (contractMismatch) naming the graph,
// the output and the shape it came back as.
const foundation::MultiArray& requireShape(const foundation::MultiArray& array, const std::string& graph,
                                           const std::string& name, const std::vector<int64_t>& asked);
// The output `name` of `graph`, as `requireOutput` and then `requireShape` take it.
const foundation::MultiArray& requireOutput(const foundation::ZeroCopyFeatureProvider& result,
                                            const std::string& name, const std::string& missingMessage,
                                            const std::string& graph, const std::vector<int64_t>& asked);

}  // namespace vocalframe::synthesis::PocketTtsSynthesizer
