#pragma once
// Small ONNX graphs in the offline diarizer's model formats, with weights whose
// results the tests can work out independently. Test code only.

#include <filesystem>
#include <vector>

namespace vocalframe::platform::testing {

// audio [1, 1, 160000] -> fbank_features [1, 1000, 160]: the window cut into 1000 rows.
void writeOfflineFbank(const std::filesystem::path& file);
// fbank_features [1, 1000, 160] and weights [1, 589] -> embedding [1, 256] =
// weights x kOfflineEmbeddingWeights ([589, 256]); the features are not used.
extern const std::vector<float> kOfflineEmbeddingWeights;
void writeOfflineEmbedding(const std::filesystem::path& file);
// audio [N, 1, 160000] -> segments [N, 1000, 7]: each 160-sample row times
// kOfflineSegmentationWeights ([160, 7]).
extern const std::vector<float> kOfflineSegmentationWeights;
void writeOfflineSegmentation(const std::filesystem::path& file);

}  // namespace vocalframe::platform::testing
