#pragma once
// The chunked diarizer's two models on the fake runtime, hearing the speakers of
// tone recordings (ToneRecordings.h): the segmentation model marks local
// speaker k active in a 270-sample frame when tone k sounds there (powerset
// classes for up to two at once), and the embedding model returns, for the
// masked frames of row 0, the mean amplitude of each tone at positions 0, 32,
// 64 and 96, scaled to length 5. Either model fails its n-th call when told to.
// Test code only.

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "speech/diarization/DiarizerModels.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "speech/testing/ToneRecordings.h"

namespace vocalframe::testing {

class FakeDiarizerModels {
 public:
  static constexpr int kFrames = 589;
  static constexpr int kFrameSamples = 270;

  explicit FakeDiarizerModels(int frames = kFrames) : frames_(frames) {
    using foundation::TensorElementType;
    constexpr auto f32 = TensorElementType::float32;
    runtime.addModel(
        "pyannote_segmentation.onnx",
        {{{"audio", f32, {1, 1, 160000}}}, {{"segments", f32, {1, frames, 7}}}, [this](auto in, auto out) {
           failIfAsked(++segmentationCalls, failSegmentationOnCall);
           segment(static_cast<const float*>(in[0].data), static_cast<float*>(out[0].data));
         }});
    runtime.addModel("wespeaker_v2.onnx", {{{"waveform", f32, {3, 160000}}, {"mask", f32, {3, frames}}},
                                           {{"embedding", f32, {1, 256}}},
                                           [this](auto in, auto out) {
                                             failIfAsked(++embeddingCalls, failEmbeddingOnCall);
                                             embed(static_cast<const float*>(in[0].data),
                                                   static_cast<const float*>(in[1].data),
                                                   static_cast<float*>(out[0].data));
                                           }});
  }

  diarization::DiarizerModels models() {
    return diarization::DiarizerModels::load("pyannote_segmentation.onnx", "wespeaker_v2.onnx", runtime);
  }

  foundation::FakeModelRuntime runtime;
  int segmentationCalls = 0;
  int embeddingCalls = 0;
  std::optional<int> failSegmentationOnCall;
  std::optional<int> failEmbeddingOnCall;
  std::vector<std::vector<float>> masksSeen;  // row 0 of every embedding call's mask

 private:
  static void failIfAsked(int call, const std::optional<int>& failing) {
    if (failing && call == *failing) {
      throw foundation::ModelRuntimeException(foundation::ModelRuntimeError::predictionFailed,
                                              "switched off");
    }
  }

  std::span<const float> window(const float* audio, int frame) const {
    const int begin = std::min(frame * kFrameSamples, 160000);
    return {audio + begin, static_cast<std::size_t>(std::min(kFrameSamples, 160000 - begin))};
  }

  void segment(const float* audio, float* scores) const {
    for (int f = 0; f < frames_; ++f) {
      const auto samples = window(audio, f);
      const bool a = speakerSounds(samples, 0), b = speakerSounds(samples, 1), c = speakerSounds(samples, 2);
      int powersetClass = 0;
      if (a && b)
        powersetClass = 4;
      else if (a && c)
        powersetClass = 5;
      else if (b && c)
        powersetClass = 6;
      else if (a)
        powersetClass = 1;
      else if (b)
        powersetClass = 2;
      else if (c)
        powersetClass = 3;
      for (int k = 0; k < 7; ++k) scores[f * 7 + k] = k == powersetClass ? 1.0f : 0.0f;
    }
  }

  void embed(const float* waveform, const float* mask, float* embedding) {
    masksSeen.emplace_back(mask, mask + frames_);
    std::array<double, 4> sums{};
    for (int f = 0; f < frames_; ++f) {
      if (mask[f] <= 0) continue;
      for (int k = 0; k < 4; ++k) sums[k] += toneAmplitude(window(waveform, f), kSpeakerTones[k]);
    }
    double norm = 0;
    for (double v : sums) norm += v * v;
    norm = std::sqrt(norm);
    std::fill_n(embedding, 256, 0.0f);
    if (norm <= 0) return;
    for (int k = 0; k < 4; ++k) embedding[k * 32] = static_cast<float>(5 * sums[k] / norm);
  }

  int frames_;
};

}  // namespace vocalframe::testing
