#pragma once
// The chunked diarizer's two models on the fake runtime, in the published
// contracts, hearing the speakers of tone recordings (ToneRecordings.h): the
// segmentation model ("x" -> "y") marks local speaker k active in a 270-sample
// frame when tone k sounds there (powerset classes for up to two at once, as
// log-probabilities), and the embedding model ("feats" -> "embs") returns 5 at
// position 0, 32, 64 or 96 for the tone whose filter-bank band is loudest in
// the frames it is given (its mean over the window removed), all zeros when no
// band stands out. Either model fails its n-th call when told to. Test code only.

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "speech/diarization/DiarizerModels.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "speech/testing/KaldiBands.h"
#include "speech/testing/ToneRecordings.h"

namespace vocalframe::testing {

class FakeDiarizerModels {
 public:
  static constexpr int kFrames = 589;
  static constexpr int kFrameSamples = 270;
  // A band this far above its mean over the window (in log energy) stands out.
  static constexpr double kLoudBand = 1.0;

  static constexpr const char* kSegmentationFile = "segmentation.onnx";
  static constexpr const char* kEmbeddingFile = "embedding.onnx";

  explicit FakeDiarizerModels(int frames = kFrames) : frames_(frames) {
    addModels(kSegmentationFile, kEmbeddingFile);
  }

  // The two models at these paths too.
  void addModels(const std::filesystem::path& segmentation, const std::filesystem::path& embedding) {
    using foundation::TensorElementType;
    constexpr auto f32 = TensorElementType::float32;
    runtime.addModel(segmentation,
                     {{{"x", f32, {1, 1, 160000}}}, {{"y", f32, {1, frames_, 7}}}, [this](auto in, auto out) {
                        failIfAsked(++segmentationCalls, failSegmentationOnCall);
                        segment(static_cast<const float*>(in[0].data), static_cast<float*>(out[0].data));
                      }});
    runtime.addModel(embedding,
                     {{{"feats", f32, {1, -1, 80}}}, {{"embs", f32, {1, 256}}}, [this](auto in, auto out) {
                        failIfAsked(++embeddingCalls, failEmbeddingOnCall);
                        embed(static_cast<const float*>(in[0].data), in[0].shape[1],
                              static_cast<float*>(out[0].data));
                      }});
  }

  diarization::DiarizerModels models() {
    return diarization::DiarizerModels::load(kSegmentationFile, kEmbeddingFile, runtime);
  }

  foundation::FakeModelRuntime runtime;
  int segmentationCalls = 0;
  int embeddingCalls = 0;
  std::optional<int> failSegmentationOnCall;
  std::optional<int> failEmbeddingOnCall;
  std::vector<int64_t> framesSeen;  // the filter-bank frames of every embedding call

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
      for (int k = 0; k < 7; ++k) scores[f * 7 + k] = k == powersetClass ? 0.0f : -20.0f;
    }
  }

  void embed(const float* feats, int64_t frames, float* embedding) {
    framesSeen.push_back(frames);
    std::array<double, 4> means{};
    for (std::size_t k = 0; k < means.size(); ++k) {
      for (int64_t t = 0; t < frames; ++t) means[k] += feats[t * 80 + kaldiBandNearest(kSpeakerTones[k])];
      means[k] /= static_cast<double>(std::max<int64_t>(frames, 1));
    }
    std::fill_n(embedding, 256, 0.0f);
    const auto loudest =
        static_cast<std::size_t>(std::max_element(means.begin(), means.end()) - means.begin());
    if (means[loudest] > kLoudBand) embedding[loudest * 32] = 5.0f;
  }

  int frames_;
};

}  // namespace vocalframe::testing
