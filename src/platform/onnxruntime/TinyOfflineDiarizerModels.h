#pragma once
// The offline diarizer's PLDA graph, with weights whose results the tests can
// work out independently (its segmentation and embedding graphs are the
// chunked diarizer's, TinyDiarizerModels.h). Test code only.

#include <filesystem>
#include <vector>

namespace vocalframe::platform::testing {

// embeddings [N, 256] -> rho [N, 128] = embeddings x kPldaRhoWeights ([256, 128], row-major).
extern const std::vector<float> kPldaRhoWeights;
void writePldaRho(const std::filesystem::path& file);

}  // namespace vocalframe::platform::testing
