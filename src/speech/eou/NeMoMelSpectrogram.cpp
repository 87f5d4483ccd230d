#include "speech/eou/NeMoMelSpectrogram.h"

#include <algorithm>
#include <cmath>

#include "speech/foundation/MelBandEdges.h"

namespace vocalframe::eou {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kMelPerHzBelow1k = 66.666664f;  // 200 / 3
constexpr float kMelAt1k = 15.000001f;          // 1000 / 66.666664 in single precision
constexpr float kLogStep = 0.068751775f;        // ln(6.4) / 27
constexpr int kPadding = NeMoMelSpectrogram::nFFT / 2;
constexpr int kWindowOffset = (NeMoMelSpectrogram::nFFT - NeMoMelSpectrogram::winLength) / 2;
constexpr float kBatchFloor = 1e-10f;
constexpr double kNormalizationGuard = 1e-5;

}  // namespace

NeMoMelSpectrogram::NeMoMelSpectrogram(int bandCount)
    : hannWindow_(makeHannWindow(winLength, false)),
      melFilterbank_(makeMelFilterbank(nFFT, bandCount, sampleRate, fMin, fMax)),
      transform_(nFFT),
      frame_(nFFT),
      powerSpec_(frequencyBins),
      melOut_(static_cast<std::size_t>(bandCount)) {
  melFilterbankFlat_.reserve(static_cast<std::size_t>(bandCount * frequencyBins));
  for (const auto& row : melFilterbank_) {
    melFilterbankFlat_.insert(melFilterbankFlat_.end(), row.begin(), row.end());
    int first = 0;
    while (first < frequencyBins && row[static_cast<std::size_t>(first)] == 0.0f) ++first;
    int end = frequencyBins;
    while (end > first && row[static_cast<std::size_t>(end - 1)] == 0.0f) --end;
    bandBins_.emplace_back(first, end);
  }
}

std::vector<float> NeMoMelSpectrogram::makeHannWindow(int length, bool periodic) {
  std::vector<float> window(static_cast<std::size_t>(std::max(length, 0)));
  const float denominator = static_cast<float>(periodic ? length : length - 1);
  for (int i = 0; i < length; ++i) {
    window[static_cast<std::size_t>(i)] =
        0.5f * (1.0f - std::cos(kTwoPi * static_cast<float>(i) / denominator));
  }
  return window;
}

float NeMoMelSpectrogram::hzToMel(float hz) {
  return hz < 1000.0f ? hz / kMelPerHzBelow1k : kMelAt1k + std::log(hz / 1000.0f) / kLogStep;
}

float NeMoMelSpectrogram::melToHz(float mel) {
  return mel < kMelAt1k ? mel * kMelPerHzBelow1k : 1000.0f * std::exp((mel - kMelAt1k) * kLogStep);
}

std::vector<std::vector<float>> NeMoMelSpectrogram::makeMelFilterbank(int fftLength, int bandCount, int rate,
                                                                      float lowHz, float highHz) {
  const int bins = fftLength / 2 + 1;
  const std::vector<float> edges = foundation::melBandEdges(bandCount, lowHz, highHz, hzToMel, melToHz);
  std::vector<std::vector<float>> filterbank(static_cast<std::size_t>(bandCount),
                                             std::vector<float>(static_cast<std::size_t>(bins)));
  for (int m = 0; m < bandCount; ++m) {
    const float lower = edges[static_cast<std::size_t>(m)];
    const float centre = edges[static_cast<std::size_t>(m + 1)];
    const float upper = edges[static_cast<std::size_t>(m + 2)];
    const float scale = 2.0f / (upper - lower);
    for (int k = 0; k < bins; ++k) {
      const float f = static_cast<float>(rate) * static_cast<float>(k) / static_cast<float>(fftLength);
      float weight = 0.0f;
      if (lower <= f && f < centre) {
        weight = scale * (f - lower) / (centre - lower);
      } else if (centre <= f && f <= upper) {
        weight = scale * (upper - f) / (upper - centre);
      }
      filterbank[static_cast<std::size_t>(m)][static_cast<std::size_t>(k)] = weight;
    }
  }
  return filterbank;
}

std::vector<float> NeMoMelSpectrogram::paddedSignal(std::span<const float> samples, float lastSample) const {
  std::vector<float> padded(samples.size() + 2 * kPadding, 0.0f);
  float previous = lastSample;
  for (std::size_t k = 0; k < samples.size(); ++k) {
    padded[kPadding + k] = samples[k] - preemph * previous;
    previous = samples[k];
  }
  return padded;
}

void NeMoMelSpectrogram::paddedFrame(const std::vector<float>& padded, int t) {
  std::fill(frame_.begin(), frame_.end(), 0.0f);
  const std::size_t start = static_cast<std::size_t>(hopLength * t + kWindowOffset);
  const std::size_t length = std::min<std::size_t>(winLength, padded.size() - start);
  for (std::size_t k = 0; k < length; ++k) frame_[kWindowOffset + k] = padded[start + k] * hannWindow_[k];
  transform_.powerSpectrum(frame_, powerSpec_);
  for (std::size_t m = 0; m < melOut_.size(); ++m) {
    const auto [first, end] = bandBins_[m];
    const float* row = melFilterbankFlat_.data() + m * frequencyBins;
    float energy = 0.0f;
    for (int k = first; k < end; ++k) energy += row[k] * powerSpec_[static_cast<std::size_t>(k)];
    melOut_[m] = std::log(energy + logZeroGuard);
  }
}

NeMoMelFeatures NeMoMelSpectrogram::computeMelMajor(std::span<const float> samples, float lastSample) {
  const std::vector<float> padded = paddedSignal(samples, lastSample);
  const int frames = static_cast<int>((samples.size() + 112) / hopLength) + 1;
  const int bands = bandCount();
  NeMoMelFeatures result{std::vector<float>(static_cast<std::size_t>(bands * frames)), frames, frames};
  for (int t = 0; t < frames; ++t) {
    paddedFrame(padded, t);
    for (int m = 0; m < bands; ++m) {
      result.features[static_cast<std::size_t>(m * frames + t)] = melOut_[static_cast<std::size_t>(m)];
    }
  }
  return result;
}

NeMoMelFeatures NeMoMelSpectrogram::computeFlat(std::span<const float> samples, float lastSample) {
  const int frames = static_cast<int>(samples.size() / hopLength);
  if (frames == 0) return {std::vector<float>(static_cast<std::size_t>(bandCount()), 0.0f), 0, 1};
  const std::vector<float> padded = paddedSignal(samples, lastSample);
  NeMoMelFeatures result{{}, frames, frames};
  result.features.reserve(static_cast<std::size_t>(bandCount() * frames));
  for (int t = 0; t < frames; ++t) {
    paddedFrame(padded, t);
    result.features.insert(result.features.end(), melOut_.begin(), melOut_.end());
  }
  return result;
}

NeMoMelBatch NeMoMelSpectrogram::compute(std::span<const float> samples) {
  const long count = static_cast<long>(samples.size());
  const long frames = (count - winLength) / hopLength + 1;  // division toward zero
  if (count == 0 || frames <= 0) return {};
  NeMoMelBatch result{{std::vector<std::vector<float>>(melFilterbank_.size(),
                                                       std::vector<float>(static_cast<std::size_t>(frames)))},
                      static_cast<int>(frames)};
  std::vector<float> windowed(winLength);
  for (long t = 0; t < frames; ++t) {
    for (long k = 0; k < winLength; ++k) {
      const long index = hopLength * t + k;
      windowed[static_cast<std::size_t>(k)] =
          index < count ? samples[static_cast<std::size_t>(index)] * hannWindow_[static_cast<std::size_t>(k)]
                        : 0.0f;
    }
    const std::vector<float> energies = applyMelFilterbank(powerSpectrum(windowed));
    for (std::size_t m = 0; m < energies.size(); ++m) {
      result.features[0][m][static_cast<std::size_t>(t)] = std::log(std::max(energies[m], kBatchFloor));
    }
  }
  return result;
}

std::vector<float> NeMoMelSpectrogram::powerSpectrum(std::span<const float> frame) {
  std::vector<float> power(frequencyBins);
  transform_.powerSpectrum(frame, power);
  return power;
}

std::vector<float> NeMoMelSpectrogram::applyMelFilterbank(std::span<const float> power) const {
  std::vector<float> energies(melFilterbank_.size(), 0.0f);
  for (std::size_t m = 0; m < melFilterbank_.size(); ++m) {
    const auto& row = melFilterbank_[m];
    const std::size_t bins = std::min(row.size(), power.size());
    float sum = 0.0f;
    for (std::size_t k = 0; k < bins; ++k) sum += row[k] * power[k];
    energies[m] = sum;
  }
  return energies;
}

void NeMoMelSpectrogram::normalizePerFeature(std::span<float> bandMajor, int bands, int validFrames) {
  if (bands <= 0) return;
  const std::size_t frames = bandMajor.size() / static_cast<std::size_t>(bands);
  const std::size_t valid = std::min(frames, static_cast<std::size_t>(std::max(validFrames, 0)));
  for (std::size_t m = 0; m < static_cast<std::size_t>(bands); ++m) {
    const std::span<float> row = bandMajor.subspan(m * frames, frames);
    double sum = 0;
    for (std::size_t t = 0; t < valid; ++t) sum += row[t];
    const double mean = valid > 0 ? sum / static_cast<double>(valid) : 0.0;
    double squares = 0;
    for (std::size_t t = 0; t < valid; ++t) squares += (row[t] - mean) * (row[t] - mean);
    const double deviation = valid > 1 ? std::sqrt(squares / static_cast<double>(valid - 1)) : 0.0;
    for (std::size_t t = 0; t < valid; ++t)
      row[t] = static_cast<float>((row[t] - mean) / (deviation + kNormalizationGuard));
    std::fill(row.begin() + static_cast<std::ptrdiff_t>(valid), row.end(), 0.0f);
  }
}

}  // namespace vocalframe::eou
