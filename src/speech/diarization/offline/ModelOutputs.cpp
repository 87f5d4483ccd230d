#include "speech/diarization/offline/ModelOutputs.h"

#include <algorithm>

#include "speech/diarization/offline/OfflineDiarizationError.h"

namespace vocalframe::diarization::offline {

foundation::MultiArray float32Output(const foundation::FeatureProvider& prediction, const std::string& name,
                                     const std::string& missingMessage) {
  std::optional<foundation::MultiArray> output = prediction.featureValue(name);
  if (!output) throw OfflineDiarizationException::processingFailed(missingMessage);
  if (output->dataType() != foundation::MultiArrayDataType::float32 || !output->isDense())
    throw OfflineDiarizationException::processingFailed("Model output " + name +
                                                        " is not a dense array of 32-bit floats");
  return *output;
}

std::vector<float> float32Values(const foundation::FeatureProvider& prediction, const std::string& name,
                                 std::int64_t count, const std::string& missingMessage) {
  const foundation::MultiArray output = float32Output(prediction, name, missingMessage);
  if (output.count() < count)
    throw OfflineDiarizationException::processingFailed("Model output " + name + " holds " +
                                                        std::to_string(output.count()) +
                                                        " values, expected " + std::to_string(count));
  const float* values = output.data<float>();
  return std::vector<float>(values, values + count);
}

}  // namespace vocalframe::diarization::offline
