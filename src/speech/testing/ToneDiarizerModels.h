#pragma once
// Fake offline diarization models driven by tones, for end-to-end tests of the
// offline diarizer: every speaker is a sine tone in a band of its own. The
// segmentation model marks a local speaker active in a frame when its band
// carries energy; the filter-bank model reports the band energies per frame;
// the embedding model points the embedding along its speaker's own direction
// (NaN values when the masked frames hold the "poison" band); the PLDA arrays
// add pairs of embedding values. Switches fail a model or slow one down.
// Test code only.

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "speech/diarization/offline/OfflineDiarizerModels.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "speech/testing/PLDAArrays.h"

namespace vocalframe::testing {

class ToneDiarizerModels {
 public:
  static constexpr int kSampleRate = 16000;
  static constexpr std::int64_t kWindowSamples = 160000;  // the default 10 s window
  static constexpr std::int64_t kFrames = 100;            // 0.1 s each
  static constexpr std::int64_t kFrameSamples = kWindowSamples / kFrames;
  // Speakers 0, 1 and 2, then the band that spoils embeddings.
  static constexpr double kBands[] = {440.0, 1250.0, 3000.0, 5500.0};
  static constexpr int kPoison = 3;
  static constexpr double kActiveEnergy = 0.01;
  // A speaker's PLDA features: 2.5 in each of the 32 sums of its block.
  static constexpr double kPldaScale = 1.25;

  struct Turn {
    int band;
    double start, end;  // seconds
  };

  // The sum of each turn's tone (amplitude 0.3) over `seconds` of audio.
  static std::vector<float> recording(const std::vector<Turn>& turns, double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * kSampleRate), 0.0f);
    for (const Turn& turn : turns) {
      const auto first = static_cast<std::size_t>(turn.start * kSampleRate);
      const auto last = std::min(samples.size(), static_cast<std::size_t>(turn.end * kSampleRate));
      for (std::size_t i = first; i < last; ++i)
        samples[i] +=
            0.3f *
            static_cast<float>(std::sin(2 * std::numbers::pi * kBands[turn.band] * double(i) / kSampleRate));
    }
    return samples;
  }

  ToneDiarizerModels() { addModelsUnder(""); }

  // The three model files under `folder`, as a download leaves them.
  void addModelsUnder(const std::filesystem::path& folder) {
    using foundation::TensorElementType;
    constexpr auto f32 = TensorElementType::float32;
    runtime.addModel(folder / "Segmentation.onnx", {{{"audio", f32, {-1, 1, kWindowSamples}}},
                                                    {{"segments", f32, {-1, kFrames, 8}}},
                                                    [this](auto in, auto out) { segment(in[0], out[0]); }});
    runtime.addModel(folder / "FBank.onnx", {{{"audio", f32, {1, 1, kWindowSamples}}},
                                             {{"fbank_features", f32, {1, kFrames, 4}}},
                                             [this](auto in, auto out) { fbank(in[0], out[0]); }});
    runtime.addModel(folder / "Embedding.onnx",
                     {{{"fbank_features", f32, {1, kFrames, 4}}, {"weights", f32, {1, kFrames}}},
                      {{"embedding", f32, {1, 256}}},
                      [this](auto in, auto out) { embed(in[0], in[1], out[0]); }});
  }

  diarization::offline::OfflineDiarizerModels models(double compilationDuration = 0.25) {
    const auto load = [&](const char* file) {
      return std::make_shared<foundation::MLModel>(runtime.loadModel(file, {}));
    };
    return {load("Segmentation.onnx"), load("FBank.onnx"), load("Embedding.onnx"),
            std::make_shared<const diarization::offline::PLDATransform>(pairSumPlda(10.0, kPldaScale)),
            compilationDuration};
  }

  foundation::FakeModelRuntime runtime;
  // Switches: a model call throws once the model has run this many times.
  std::atomic<int> segmentationFailsAfter{-1};
  std::atomic<int> embeddingFailsAfter{-1};
  // Runs before every embedding call (a slow consumer).
  std::function<void()> beforeEmbedding;
  std::atomic<int> segmentationCalls{0};
  std::atomic<int> embeddingCalls{0};

 private:
  // Mean power of the tone at `frequency` in `count` samples (a sine of amplitude a gives about a²/2 × 2).
  static double bandEnergy(const float* samples, std::int64_t count, double frequency) {
    const double omega = 2 * std::numbers::pi * frequency / kSampleRate;
    const double coefficient = 2 * std::cos(omega);
    double s1 = 0, s2 = 0;
    for (std::int64_t i = 0; i < count; ++i) {
      const double s0 = samples[i] + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 4 * power / (double(count) * double(count));
  }

  static int powersetClass(bool a, bool b, bool c) {
    static constexpr int table[2][2][2] = {{{0, 3}, {2, 6}}, {{1, 5}, {4, 7}}};
    return table[a][b][c];
  }

  void segment(const foundation::TensorInput& audio, const foundation::TensorOutput& out) {
    if (segmentationFailsAfter >= 0 && segmentationCalls >= segmentationFailsAfter)
      throw std::runtime_error("segmentation model failed");
    ++segmentationCalls;
    const std::int64_t windows = audio.shape[0];
    *out.allocated = foundation::allocateTensor(out.elementType, {windows, kFrames, 8});
    float* scores = out.allocated->as<float>();
    const auto* samples = static_cast<const float*>(audio.data);
    for (std::int64_t w = 0; w < windows; ++w) {
      for (std::int64_t f = 0; f < kFrames; ++f) {
        const float* frame = samples + w * kWindowSamples + f * kFrameSamples;
        bool active[3];
        for (int b = 0; b < 3; ++b) active[b] = bandEnergy(frame, kFrameSamples, kBands[b]) > kActiveEnergy;
        const int winner = powersetClass(active[0], active[1], active[2]);
        for (int c = 0; c < 8; ++c) scores[(w * kFrames + f) * 8 + c] = c == winner ? 0.0f : -200.0f;
      }
    }
  }

  void fbank(const foundation::TensorInput& audio, const foundation::TensorOutput& out) const {
    const auto* samples = static_cast<const float*>(audio.data);
    auto* energies = static_cast<float*>(out.data);
    for (std::int64_t f = 0; f < kFrames; ++f)
      for (int b = 0; b < 4; ++b)
        energies[f * 4 + b] =
            static_cast<float>(bandEnergy(samples + f * kFrameSamples, kFrameSamples, kBands[b]));
  }

  void embed(const foundation::TensorInput& features, const foundation::TensorInput& weights,
             const foundation::TensorOutput& out) {
    if (embeddingFailsAfter >= 0 && embeddingCalls >= embeddingFailsAfter)
      throw std::runtime_error("embedding model failed");
    ++embeddingCalls;
    if (beforeEmbedding) beforeEmbedding();
    const auto* energies = static_cast<const float*>(features.data);
    const auto* mask = static_cast<const float*>(weights.data);
    auto* embedding = static_cast<float*>(out.data);
    std::fill(embedding, embedding + 256, 0.0f);
    double share[3] = {0, 0, 0}, poison = 0, total = 0;
    for (std::int64_t f = 0; f < kFrames; ++f) {
      const float* e = energies + f * 4;
      const double frameTotal = e[0] + e[1] + e[2];
      total += mask[f];
      poison += mask[f] * e[kPoison];
      if (frameTotal <= 0) continue;
      for (int b = 0; b < 3; ++b) share[b] += mask[f] * e[b] / frameTotal;
    }
    if (poison > kActiveEnergy) {
      std::fill(embedding, embedding + 256, std::numeric_limits<float>::quiet_NaN());
      return;
    }
    // Speaker b points along the 64 values of block b.
    for (int b = 0; b < 3; ++b)
      for (int j = 0; j < 64; ++j) embedding[64 * b + j] = static_cast<float>(share[b] / total / 8);
  }
};

}  // namespace vocalframe::testing
