#include "speech/diarization/KaldiFbank.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vocalframe::diarization {
namespace {

constexpr float kPreemphasis = 0.97f;
constexpr float kSampleScale = 32768.0f;
constexpr int kBins = KaldiFbank::kFftLength / 2 + 1;

double mel(double hz) { return 1127.0 * std::log(1.0 + hz / 700.0); }

std::vector<float> hammingWindow() {
  std::vector<float> window(KaldiFbank::kFrameLength);
  const double step = 2 * std::numbers::pi / (KaldiFbank::kFrameLength - 1);
  for (std::size_t i = 0; i < window.size(); ++i)
    window[i] = static_cast<float>(0.54 - 0.46 * std::cos(step * static_cast<double>(i)));
  return window;
}

}  // namespace

KaldiFbank::KaldiFbank()
    : window_(hammingWindow()), transform_(kFftLength), frame_(kFftLength, 0.0f), power_(kBins) {
  // Triangles evenly spaced on the mel scale between the low edge and Nyquist;
  // the Nyquist bin itself belongs to no band.
  const double low = mel(kLowHz);
  const double delta = (mel(kSampleRate / 2.0) - low) / (kBands + 1);
  const double binWidth = static_cast<double>(kSampleRate) / kFftLength;
  for (int b = 0; b < kBands; ++b) {
    const double left = low + b * delta, centre = left + delta, right = centre + delta;
    Band band{-1, {}};
    for (int k = 0; k < kBins - 1; ++k) {
      const double m = mel(binWidth * k);
      const double weight =
          std::max(0.0, std::min((m - left) / (centre - left), (right - m) / (right - centre)));
      if (weight <= 0) continue;
      if (band.firstBin < 0) band.firstBin = k;
      band.weights.resize(static_cast<std::size_t>(k - band.firstBin), 0.0f);
      band.weights.push_back(static_cast<float>(weight));
    }
    bands_.push_back(std::move(band));
  }
}

std::size_t KaldiFbank::frameCount(std::size_t sampleCount) {
  return sampleCount < kFrameLength ? 0 : 1 + (sampleCount - kFrameLength) / kFrameShift;
}

std::vector<float> KaldiFbank::compute(std::span<const float> samples) {
  const std::size_t frames = frameCount(samples.size());
  std::vector<float> features(frames * kBands);
  constexpr float kFloor = std::numeric_limits<float>::epsilon();
  for (std::size_t t = 0; t < frames; ++t) {
    const float* start = samples.data() + t * kFrameShift;
    float mean = 0;
    for (int i = 0; i < kFrameLength; ++i) mean += start[i] * kSampleScale;
    mean /= kFrameLength;
    float previous = start[0] * kSampleScale - mean;
    for (int i = 0; i < kFrameLength; ++i) {
      const float x = start[i] * kSampleScale - mean;
      frame_[static_cast<std::size_t>(i)] =
          (x - kPreemphasis * previous) * window_[static_cast<std::size_t>(i)];
      previous = x;
    }
    transform_.powerSpectrum(frame_, power_);
    float* row = features.data() + t * kBands;
    for (int b = 0; b < kBands; ++b) {
      const Band& band = bands_[static_cast<std::size_t>(b)];
      float energy = 0;
      for (std::size_t k = 0; k < band.weights.size(); ++k)
        energy += band.weights[k] * power_[static_cast<std::size_t>(band.firstBin) + k];
      row[b] = std::log(std::max(energy, kFloor));
    }
  }
  return features;
}

void KaldiFbank::subtractMean(std::span<float> frameMajor) {
  const std::size_t frames = frameMajor.size() / kBands;
  if (frames == 0) return;
  for (std::size_t b = 0; b < kBands; ++b) {
    double sum = 0;
    for (std::size_t t = 0; t < frames; ++t) sum += frameMajor[t * kBands + b];
    const auto mean = static_cast<float>(sum / static_cast<double>(frames));
    for (std::size_t t = 0; t < frames; ++t) frameMajor[t * kBands + b] -= mean;
  }
}

}  // namespace vocalframe::diarization
