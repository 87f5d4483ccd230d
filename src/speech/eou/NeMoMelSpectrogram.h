#pragma once
// The log-mel front end of the end-of-utterance recogniser and the streaming
// diarizer: pre-emphasis, 256 zeros of padding on each side, a 400-sample
// symmetric Hann window centred in a 512-point transform, the power spectrum,
// 128 (or a chosen number of) Slaney-normalised mel bands up to 8 kHz and
// ln(energy + 2^-24), optionally normalised band by band. Tables are
// built once; every frame reuses the instance's work buffers, so one instance
// serves one computation at a time (its owners are actors or hold a lock).

#include <span>
#include <utility>
#include <vector>

#include "speech/foundation/FourierTransform.h"

namespace vocalframe::eou {

struct NeMoMelFeatures {
  std::vector<float> features;
  int melLength = 0;
  int frameCount = 0;
};

// One batch holding 128 bands of frameCount values each.
struct NeMoMelBatch {
  std::vector<std::vector<std::vector<float>>> features;
  int frameCount = 0;
};

class NeMoMelSpectrogram {
 public:
  static constexpr int sampleRate = 16000;
  static constexpr int nFFT = 512;
  static constexpr int hopLength = 160;
  static constexpr int winLength = 400;
  static constexpr int nMels = 128;
  static constexpr int frequencyBins = nFFT / 2 + 1;
  static constexpr float fMin = 0.0f;
  static constexpr float fMax = 8000.0f;
  static constexpr float preemph = 0.97f;
  static constexpr float logZeroGuard = 5.9604645e-08f;  // 2^-24

  // `bandCount` mel bands; the features of computeMelMajor and computeFlat have that many.
  explicit NeMoMelSpectrogram(int bandCount = nMels);

  // Band-major features (band m, frame t at m × T + t), T = (n + 112) / 160 + 1: every
  // frame whose window starts inside the padded signal. `lastSample` is the sample before
  // `samples`, carrying pre-emphasis across calls (0 starts afresh).
  NeMoMelFeatures computeMelMajor(std::span<const float> samples, float lastSample = 0.0f);
  // Frame-major features (frame t, band m at t × 128 + m), T = n / 160; below one hop it
  // gives one frame of zeros with melLength 0 and frameCount 1.
  NeMoMelFeatures computeFlat(std::span<const float> samples, float lastSample = 0.0f);
  // Unpadded, not pre-emphasised frames of ln(max(energy, 1e-10)), band by band;
  // T = (n − 400) / 160 + 1, and no frame at all below 241 samples.
  NeMoMelBatch compute(std::span<const float> samples);

  // 257 power values of the frame's first min(count, 512) values, zero beyond.
  std::vector<float> powerSpectrum(std::span<const float> frame);
  // Value m = Σ over k < min(257, power count) of melFilterbank[m][k] × power[k].
  std::vector<float> applyMelFilterbank(std::span<const float> power) const;

  // Band-major features of `bands` rows normalised band by band over the first
  // `validFrames` frames: x = (x − mean) / (std + 1e-5), the standard deviation
  // with an n − 1 denominator (0 for one frame); frames from `validFrames` on become 0.
  static void normalizePerFeature(std::span<float> bandMajor, int bands, int validFrames);

  int bandCount() const { return static_cast<int>(melFilterbank_.size()); }

  const std::vector<float>& hannWindow() const { return hannWindow_; }
  const std::vector<std::vector<float>>& melFilterbank() const { return melFilterbank_; }
  const std::vector<float>& melFilterbankFlat() const { return melFilterbankFlat_; }

  // w[i] = 0.5 × (1 − cos(2π·i / D)), D = length when periodic, else length − 1.
  static std::vector<float> makeHannWindow(int length, bool periodic);
  static std::vector<std::vector<float>> makeMelFilterbank(int fftLength, int bandCount, int rate,
                                                           float lowHz, float highHz);
  static float hzToMel(float hz);
  static float melToHz(float mel);

 private:
  // Pre-emphasised samples between 256 zeros on each side.
  std::vector<float> paddedSignal(std::span<const float> samples, float lastSample) const;
  // Windows padded frame t into the work frame and leaves its 128 log-mel values in melOut_.
  void paddedFrame(const std::vector<float>& padded, int t);

  std::vector<float> hannWindow_;
  std::vector<std::vector<float>> melFilterbank_;
  std::vector<float> melFilterbankFlat_;
  // Non-zero bins of each band: [first, end).
  std::vector<std::pair<int, int>> bandBins_;
  foundation::FourierTransform transform_;
  std::vector<float> frame_;
  std::vector<float> powerSpec_;
  std::vector<float> melOut_;
};

}  // namespace vocalframe::eou
