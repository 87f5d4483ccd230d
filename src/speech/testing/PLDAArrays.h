#pragma once
// PLDA arrays for tests of the offline diarizer, and the two NumPy archives
// that publish them. The simple set has zero means, a whitening that scales by
// `scale` and one variance for all features, and its reduction adds
// neighbouring pairs of embedding values, so the features are the pair sums
// scaled to length `scale` × √128.
// Test code only.

#include <filesystem>
#include <string>
#include <vector>

#include "speech/diarization/offline/PLDATransform.h"
#include "speech/testing/Files.h"
#include "speech/testing/NpzFiles.h"

namespace vocalframe::testing {

inline diarization::offline::PLDAParameters pairSumPlda(double psi = 10.0, double scale = 1.0) {
  diarization::offline::PLDAParameters parameters;
  parameters.mean1.assign(256, 0.0);
  parameters.mean2.assign(128, 0.0);
  parameters.lda.assign(256 * 128, 0.0);
  for (std::size_t j = 0; j < 128; ++j)
    parameters.lda[2 * j * 128 + j] = parameters.lda[(2 * j + 1) * 128 + j] = 1;
  parameters.mu.assign(128, 0.0);
  parameters.tr.assign(128 * 128, 0.0);
  for (std::size_t j = 0; j < 128; ++j) parameters.tr[j * 128 + j] = scale;
  parameters.psi.assign(128, psi);
  return parameters;
}

// The bytes of "xvec_transform.npz" (mean1, mean2, lda) and "plda.npz" (mu, tr,
// psi) as NumPy writes them; the larger arrays are deflated.
inline std::string pldaTransformArchive(const diarization::offline::PLDAParameters& parameters) {
  return zip({{"mean1.npy", npyF8("(256,)", parameters.mean1)},
              {"mean2.npy", npyF8("(128,)", parameters.mean2)},
              {"lda.npy", npyF8("(256, 128)", parameters.lda), true}});
}
inline std::string pldaModelArchive(const diarization::offline::PLDAParameters& parameters) {
  return zip({{"mu.npy", npyF8("(128,)", parameters.mu)},
              {"tr.npy", npyF8("(128, 128)", parameters.tr), true},
              {"psi.npy", npyF8("(" + std::to_string(parameters.psi.size()) + ",)", parameters.psi)}});
}

// Both archives in `folder`.
inline void writePldaArchives(const std::filesystem::path& folder,
                              const diarization::offline::PLDAParameters& parameters) {
  writeWholeFile(folder / "xvec_transform.npz", pldaTransformArchive(parameters));
  writeWholeFile(folder / "plda.npz", pldaModelArchive(parameters));
}

}  // namespace vocalframe::testing
