#pragma once
// Fake offline diarization models driven by tones, for end-to-end tests of the
// offline diarizer, in the published contracts: every speaker is a tone in a
// band of its own that alternates every 50 ms with a second tone, so its
// filter-bank band varies over the frames (a steady tone leaves nothing once
// each band's mean is removed). The segmentation model ("x" -> "y") marks a
// local speaker active in a frame when its band carries energy; the embedding
// model ("feats" -> "embs") points the embedding along the speakers whose bands
// vary most over the frames it is given (their variance to the fourth power) (NaN values when the "poison"
// band varies there); the PLDA arrays add pairs of embedding values. Switches fail a model or slow one down.
// Test code only.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "speech/diarization/offline/OfflineDiarizerModels.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/Repo.h"
#include "speech/testing/KaldiBands.h"
#include "speech/testing/PLDAArrays.h"

namespace vocalframe::testing {

class ToneDiarizerModels {
 public:
  static constexpr int kSampleRate = 16000;
  static constexpr std::int64_t kWindowSamples = 160000;  // the default 10 s window
  static constexpr std::int64_t kFrames = 100;            // 0.1 s each
  static constexpr std::int64_t kFrameSamples = kWindowSamples / kFrames;
  // Speakers 0, 1 and 2, then the band that spoils embeddings; each alternates with its second tone.
  static constexpr double kBands[] = {440.0, 1250.0, 3000.0, 5500.0};
  static constexpr double kSecondTones[] = {660.0, 1875.0, 4500.0, 6800.0};
  static constexpr double kAlternationSeconds = 0.05;
  static constexpr int kPoison = 3;
  static constexpr double kActiveEnergy = 0.01;
  // A speaker's PLDA features: 2.5 in each of the 32 sums of its block.
  static constexpr double kPldaScale = 1.25;
  // A band varying this much (in squared log energy) sounds in the frames.
  static constexpr double kPoisonVariance = 5.0;

  struct Turn {
    int band;
    double start, end;  // seconds
  };

  // The sum of each turn's tones (amplitude 0.3) over `seconds` of audio, the band's own tone first.
  static std::vector<float> recording(const std::vector<Turn>& turns, double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * kSampleRate), 0.0f);
    for (const Turn& turn : turns) {
      const auto first = static_cast<std::size_t>(turn.start * kSampleRate);
      const auto last = std::min(samples.size(), static_cast<std::size_t>(turn.end * kSampleRate));
      // The phase runs on across each change of tone, so the changes make no clicks.
      double phase = 0;
      for (std::size_t i = first; i < last; ++i) {
        const double t = double(i - first) / kSampleRate;
        const bool second = static_cast<int>(t / kAlternationSeconds) % 2 == 1;
        samples[i] += 0.3f * static_cast<float>(std::sin(phase));
        phase += 2 * std::numbers::pi * (second ? kSecondTones[turn.band] : kBands[turn.band]) / kSampleRate;
      }
    }
    return samples;
  }

  ToneDiarizerModels() { addModels("segmentation.onnx", "embedding.onnx"); }

  // The two model files in the repository folders under `root`, as a download leaves them.
  void addModelsUnder(const std::filesystem::path& root) {
    const auto diarizer = root / foundation::folderName(foundation::Repo::diarizer);
    addModels(diarizer / foundation::ModelNames::OfflineDiarizer::segmentationFile,
              root / foundation::folderName(foundation::Repo::speakerEmbedding) /
                  foundation::ModelNames::OfflineDiarizer::embeddingFile);
  }

  diarization::offline::OfflineDiarizerModels models(double compilationDuration = 0.25) {
    const auto load = [&](const char* file) {
      return std::make_shared<foundation::MLModel>(runtime.loadModel(file, {}));
    };
    return {load("segmentation.onnx"), load("embedding.onnx"),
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

  // The published graph has no class for three speakers at once; the fake gives the first two.
  static int powersetClass(bool a, bool b, bool c) {
    static constexpr int table[2][2][2] = {{{0, 3}, {2, 6}}, {{1, 5}, {4, 4}}};
    return table[a][b][c];
  }

  void addModels(const std::filesystem::path& segmentation, const std::filesystem::path& embedding) {
    using foundation::TensorElementType;
    constexpr auto f32 = TensorElementType::float32;
    runtime.addModel(segmentation, {{{"x", f32, {-1, 1, kWindowSamples}}},
                                    {{"y", f32, {-1, kFrames, 7}}},
                                    [this](auto in, auto out) { segment(in[0], out[0]); }});
    runtime.addModel(embedding, {{{"feats", f32, {1, -1, 80}}},
                                 {{"embs", f32, {1, 256}}},
                                 [this](auto in, auto out) { embed(in[0], out[0]); }});
  }

  // The variance of band `band` over the `frames` frames of `feats`.
  static double bandVariance(const float* feats, std::int64_t frames, int band) {
    double sum = 0, squares = 0;
    for (std::int64_t t = 0; t < frames; ++t) {
      const double v = feats[t * 80 + band];
      sum += v;
      squares += v * v;
    }
    const double mean = sum / double(frames);
    return std::max(squares / double(frames) - mean * mean, 0.0);
  }

  void segment(const foundation::TensorInput& audio, const foundation::TensorOutput& out) {
    if (segmentationFailsAfter >= 0 && segmentationCalls >= segmentationFailsAfter)
      throw std::runtime_error("segmentation model failed");
    ++segmentationCalls;
    const std::int64_t windows = audio.shape[0];
    *out.allocated = foundation::allocateTensor(out.elementType, {windows, kFrames, 7});
    float* scores = out.allocated->as<float>();
    const auto* samples = static_cast<const float*>(audio.data);
    for (std::int64_t w = 0; w < windows; ++w) {
      for (std::int64_t f = 0; f < kFrames; ++f) {
        const float* frame = samples + w * kWindowSamples + f * kFrameSamples;
        bool active[3];
        for (int b = 0; b < 3; ++b) active[b] = bandEnergy(frame, kFrameSamples, kBands[b]) > kActiveEnergy;
        const int winner = powersetClass(active[0], active[1], active[2]);
        for (int c = 0; c < 7; ++c) scores[(w * kFrames + f) * 7 + c] = c == winner ? 0.0f : -200.0f;
      }
    }
  }

  void embed(const foundation::TensorInput& features, const foundation::TensorOutput& out) {
    if (embeddingFailsAfter >= 0 && embeddingCalls >= embeddingFailsAfter)
      throw std::runtime_error("embedding model failed");
    ++embeddingCalls;
    if (beforeEmbedding) beforeEmbedding();
    const auto* feats = static_cast<const float*>(features.data);
    const std::int64_t frames = features.shape[1];
    auto* embedding = static_cast<float*>(out.data);
    std::fill(embedding, embedding + 256, 0.0f);
    if (bandVariance(feats, frames, kaldiBandNearest(kBands[kPoison])) > kPoisonVariance) {
      std::fill(embedding, embedding + 256, std::numeric_limits<float>::quiet_NaN());
      return;
    }
    double share[3], total = 0;
    // The fourth power keeps the leakage of the other bands out of the direction.
    for (int b = 0; b < 3; ++b)
      total += share[b] = std::pow(bandVariance(feats, frames, kaldiBandNearest(kBands[b])), 4);
    if (total <= 0) return;
    // Speaker b points along the 64 values of block b.
    for (int b = 0; b < 3; ++b)
      for (int j = 0; j < 64; ++j) embedding[64 * b + j] = static_cast<float>(share[b] / total / 8);
  }
};

}  // namespace vocalframe::testing
