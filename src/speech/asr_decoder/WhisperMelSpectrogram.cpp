#include "speech/asr_decoder/WhisperMelSpectrogram.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "speech/foundation/MelBandEdges.h"

namespace vocalframe::asr_decoder {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPowerFloor = 1e-10f;
constexpr float kLargest = std::numeric_limits<float>::max();

float hzToMel(float hz) { return 2595.0f * std::log10(1.0f + hz / 700.0f); }
float melToHz(float mel) { return (std::pow(10.0f, mel / 2595.0f) - 1.0f) * 700.0f; }

}  // namespace

WhisperMelSpectrogram::WhisperMelSpectrogram()
    : hannWindow_(hann(nFFT)),
      melFilterbankFlat_(melFilterbank(nFFT, nMels, sampleRate, 0.0f, 8000.0f)),
      transform_(nFFT),
      windowedFrame_(nFFT),
      powerSpec_(frequencyBins) {}

std::vector<float> WhisperMelSpectrogram::hann(int length) {
  std::vector<float> window(static_cast<std::size_t>(length));
  for (int n = 0; n < length; ++n) {
    window[static_cast<std::size_t>(n)] =
        (1.0f - std::cos(static_cast<float>(n) * kTwoPi / static_cast<float>(length))) * 0.5f;
  }
  return window;
}

std::vector<float> WhisperMelSpectrogram::melFilterbank(int fftLength, int bandCount, int rate, float lowHz,
                                                        float highHz) {
  const int bins = fftLength / 2 + 1;
  const std::vector<float> edges = foundation::melBandEdges(bandCount, lowHz, highHz, hzToMel, melToHz);
  std::vector<float> flat(static_cast<std::size_t>(bandCount * bins));
  for (int m = 0; m < bandCount; ++m) {
    const float lower = edges[static_cast<std::size_t>(m)];
    const float centre = edges[static_cast<std::size_t>(m + 1)];
    const float upper = edges[static_cast<std::size_t>(m + 2)];
    const float area = 2.0f / (upper - lower);
    for (int k = 0; k < bins; ++k) {
      const float f = static_cast<float>(rate) * static_cast<float>(k) / static_cast<float>(fftLength);
      const float rising = (f - lower) / (centre - lower);
      const float falling = (upper - f) / (upper - centre);
      flat[static_cast<std::size_t>(m * bins + k)] = std::max(0.0f, std::min(rising, falling)) * area;
    }
  }
  return flat;
}

std::vector<std::vector<float>> WhisperMelSpectrogram::compute(std::span<const float> samples) {
  if (samples.size() < static_cast<std::size_t>(hopLength)) return {};
  const std::size_t frames = samples.size() / hopLength;
  std::vector<std::vector<float>> rows(nMels, std::vector<float>(frames));
  float loudest = -std::numeric_limits<float>::infinity();
  for (std::size_t t = 0; t < frames; ++t) {
    for (std::size_t n = 0; n < nFFT; ++n) {
      const std::size_t index = t * hopLength + n;
      windowedFrame_[n] = index < samples.size() ? samples[index] * hannWindow_[n] : 0.0f;
    }
    transform_.powerSpectrum(windowedFrame_, powerSpec_);
    for (std::size_t m = 0; m < nMels; ++m) {
      const float* filter = melFilterbankFlat_.data() + m * frequencyBins;
      float energy = 0.0f;
      for (std::size_t k = 0; k < frequencyBins; ++k) energy += filter[k] * powerSpec_[k];
      const float value = std::log10(std::clamp(energy, kPowerFloor, kLargest));
      rows[m][t] = value;
      loudest = std::max(loudest, value);
    }
  }
  for (auto& row : rows) {
    for (float& value : row) value = (std::max(value, loudest - 8.0f) + 4.0f) / 4.0f;
  }
  return rows;
}

}  // namespace vocalframe::asr_decoder
