#include "speech/asr_decoder/WhisperMelSpectrogram.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "speech/eou/NeMoMelSpectrogram.h"

namespace vocalframe::asr_decoder {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPowerFloor = 1e-10f;
constexpr float kLargest = std::numeric_limits<float>::max();
constexpr std::ptrdiff_t kPadding = WhisperMelSpectrogram::nFFT / 2;

// The index of signal position i (from −200 to n + 199) once the signal of n samples is
// reflected at its ends, the end samples not repeated; reflected again where one
// reflection does not reach, as NumPy's "reflect" padding does for short signals.
std::size_t reflectedIndex(std::ptrdiff_t i, std::size_t n) {
  if (n == 1) return 0;
  const auto period = static_cast<std::ptrdiff_t>(2 * (n - 1));
  const std::ptrdiff_t folded = ((i % period) + period) % period;
  return static_cast<std::size_t>(folded < static_cast<std::ptrdiff_t>(n) ? folded : period - folded);
}

// Whisper's filters: Slaney's mel scale, each filter scaled to unit area, one row per band.
std::vector<float> slaneyFilterbankFlat() {
  std::vector<float> flat;
  for (const auto& row : eou::NeMoMelSpectrogram::makeMelFilterbank(
           WhisperMelSpectrogram::nFFT, WhisperMelSpectrogram::nMels, WhisperMelSpectrogram::sampleRate, 0.0f,
           static_cast<float>(WhisperMelSpectrogram::sampleRate) / 2.0f))
    flat.insert(flat.end(), row.begin(), row.end());
  return flat;
}

}  // namespace

WhisperMelSpectrogram::WhisperMelSpectrogram()
    : hannWindow_(hann(nFFT)),
      melFilterbankFlat_(slaneyFilterbankFlat()),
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

void WhisperMelSpectrogram::windowFrame(std::span<const float> samples, std::size_t t) {
  const auto start = static_cast<std::ptrdiff_t>(t * hopLength) - kPadding;
  for (std::size_t n = 0; n < nFFT; ++n) {
    const std::ptrdiff_t at = start + static_cast<std::ptrdiff_t>(n);
    const bool inside = at >= 0 && at < static_cast<std::ptrdiff_t>(samples.size());
    const float sample = samples[inside ? static_cast<std::size_t>(at) : reflectedIndex(at, samples.size())];
    windowedFrame_[n] = sample * hannWindow_[n];
  }
}

std::vector<std::vector<float>> WhisperMelSpectrogram::compute(std::span<const float> samples) {
  if (samples.size() < static_cast<std::size_t>(hopLength)) return {};
  const std::size_t frames = samples.size() / hopLength;
  std::vector<std::vector<float>> rows(nMels, std::vector<float>(frames));
  float loudest = -std::numeric_limits<float>::infinity();
  for (std::size_t t = 0; t < frames; ++t) {
    windowFrame(samples, t);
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
