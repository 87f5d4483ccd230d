#pragma once
// The filter-bank front end of the speaker-embedding model: 16 kHz samples
// scaled to the 16-bit range, cut into 25 ms frames every 10 ms that lie wholly
// inside the signal, each with its mean removed, pre-emphasised (0.97, the
// first sample against itself), Hamming-windowed and zero-padded to 512 points;
// the power spectrum through 80 triangular mel bands from 20 Hz to 8 kHz, and
// the natural log floored at the float epsilon. No dither. The mean over the
// frames of each band is removed separately (`subtractMean`). The tables are
// built once; one instance serves one computation at a time.

#include <cstddef>
#include <span>
#include <vector>

#include "speech/foundation/FourierTransform.h"

namespace vocalframe::diarization {

class KaldiFbank {
 public:
  static constexpr int kSampleRate = 16000;
  static constexpr int kBands = 80;
  static constexpr int kFrameLength = 400;  // 25 ms
  static constexpr int kFrameShift = 160;   // 10 ms
  static constexpr int kFftLength = 512;
  static constexpr float kLowHz = 20.0f;

  KaldiFbank();

  // 1 + (n − 400) / 160 frames, none below 400 samples.
  static std::size_t frameCount(std::size_t sampleCount);

  // Frame-major log energies: frame t, band b at t × 80 + b.
  std::vector<float> compute(std::span<const float> samples);

  // Removes from every band its mean over the frames.
  static void subtractMean(std::span<float> frameMajor);

 private:
  struct Band {
    int firstBin;
    std::vector<float> weights;
  };

  std::vector<float> window_;
  std::vector<Band> bands_;
  foundation::FourierTransform transform_;
  std::vector<float> frame_;
  std::vector<float> power_;
};

}  // namespace vocalframe::diarization
