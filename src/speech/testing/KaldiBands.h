#pragma once
// Where a tone lands in the speaker-embedding front end's filter bank, for the
// fake models that hear tones in its features. Test code only.

#include <cmath>

#include "speech/diarization/KaldiFbank.h"

namespace vocalframe::testing {

// The band of KaldiFbank whose centre lies nearest `hz`.
inline int kaldiBandNearest(double hz) {
  const auto mel = [](double f) { return 1127.0 * std::log(1.0 + f / 700.0); };
  const double low = mel(diarization::KaldiFbank::kLowHz);
  const double delta =
      (mel(diarization::KaldiFbank::kSampleRate / 2.0) - low) / (diarization::KaldiFbank::kBands + 1);
  return static_cast<int>(std::lround((mel(hz) - low) / delta)) - 1;
}

}  // namespace vocalframe::testing
