#pragma once
// Reading a prediction's outputs with their element type and size checked
// first, so a model that answers in another form fails the run with
// `processingFailed` instead of being read past its end. Any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "speech/foundation/FeatureProvider.h"
#include "speech/foundation/MultiArray.h"

namespace vocalframe::diarization::offline {

// The output `name` as 32-bit floats; `missingMessage` when it is absent.
foundation::MultiArray float32Output(const foundation::FeatureProvider& prediction, const std::string& name,
                                     const std::string& missingMessage);

// The first `count` values of the output `name`, which must hold at least that many.
std::vector<float> float32Values(const foundation::FeatureProvider& prediction, const std::string& name,
                                 std::int64_t count, const std::string& missingMessage);

}  // namespace vocalframe::diarization::offline
