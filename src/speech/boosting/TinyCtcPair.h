#pragma once
// A tiny CTC model pair on the fake model runtime, for the spotter's and the
// recogniser's tests, and the boosting scenario the recogniser's tests share
// with those on the real runtime. Test code only.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "speech/foundation/FakeModelRuntime.h"
#include "speech/foundation/Float16.h"
#include "speech/foundation/ModelNames.h"
#include "speech/testing/ScriptedTdtModels.h"

namespace vocalframe::boosting::testing {

using foundation::FakeModelRuntime;
using foundation::TensorDescription;
using foundation::TensorElementType;
using foundation::TensorInput;
using foundation::TensorOutput;

// A tiny CTC pair: the mel stage averages each run of 1,200 samples into one of 200
// frames; the encoder scores each frame against class centres 0, 0.2, …, 0.8 with
// logits −50 (x − c)², so the level of a frame's audio chooses its class.
inline constexpr int kFrames = 200;
inline constexpr int kSamplesPerFrame = 1200;
inline constexpr int kClasses = 5;  // four tokens and the blank (id 4)
inline constexpr float kSharpness = 50.0f;

inline float centre(int v) { return 0.2f * static_cast<float>(v); }

inline const TensorInput& input(std::span<const TensorInput> inputs, const std::string& name) {
  return *std::find_if(inputs.begin(), inputs.end(), [&](const auto& i) { return i.name == name; });
}

struct PairOptions {
  bool rank2 = true;
  bool float16 = false;
  bool melLength = true;
  bool declaresInput1 = false;
  std::string headName = "ctc_head_raw_output";
  std::vector<int64_t> headShape = {1, kFrames, kClasses};
};

inline void addPair(FakeModelRuntime& runtime, const std::filesystem::path& folder,
                    const PairOptions& options) {
  const auto audioType = options.float16 ? TensorElementType::float16 : TensorElementType::float32;
  const std::vector<int64_t> audioShape =
      options.rank2 ? std::vector<int64_t>{1, 240000} : std::vector<int64_t>{240000};
  std::vector<TensorDescription> melOutputs = {
      {"melspectrogram_features", TensorElementType::float32, {1, 1, kFrames}}};
  if (options.melLength) melOutputs.push_back({"mel_length", TensorElementType::int32, {1}});
  runtime.addModel(
      folder / foundation::ModelNames::CTC::melSpectrogramFile,
      {{{"audio", audioType, audioShape}, {"audio_length", TensorElementType::int32, {1}}},
       melOutputs,
       [options](std::span<const TensorInput> inputs, std::span<const TensorOutput> outputs) {
         const TensorInput& audio = input(inputs, "audio");
         const auto valid = *static_cast<const std::int32_t*>(input(inputs, "audio_length").data);
         for (const TensorOutput& out : outputs) {
           if (out.name == "mel_length") {
             *static_cast<std::int32_t*>(out.data) = (valid + kSamplesPerFrame - 1) / kSamplesPerFrame;
             continue;
           }
           auto* features = static_cast<float*>(out.data);
           for (int f = 0; f < kFrames; ++f) {
             double sum = 0;
             for (int s = f * kSamplesPerFrame; s < (f + 1) * kSamplesPerFrame; ++s) {
               sum += options.float16
                          ? foundation::halfToFloat(static_cast<const std::uint16_t*>(audio.data)[s])
                          : static_cast<const float*>(audio.data)[s];
             }
             features[f] = static_cast<float>(sum / kSamplesPerFrame);
           }
         }
       }});
  std::vector<TensorDescription> encoderInputs = {
      {"melspectrogram_features", TensorElementType::float32, {1, 1, kFrames}},
      {"mel_length", TensorElementType::int32, {1}}};
  if (options.declaresInput1) encoderInputs.push_back({"input_1", TensorElementType::float16, {1, 1, 1, 1}});
  runtime.addModel(folder / foundation::ModelNames::CTC::audioEncoderFile,
                   {encoderInputs,
                    {{options.headName, TensorElementType::float32, options.headShape}},
                    [options](std::span<const TensorInput> inputs, std::span<const TensorOutput> outputs) {
                      const auto* features =
                          static_cast<const float*>(input(inputs, "melspectrogram_features").data);
                      auto* head = static_cast<float*>(outputs[0].data);
                      if (options.headShape.size() != 3) {
                        std::memset(head, 0, outputs[0].byteCount);
                        return;
                      }
                      for (int t = 0; t < kFrames; ++t) {
                        for (int v = 0; v < kClasses; ++v) {
                          const float d = features[t] - centre(v);
                          head[t * kClasses + v] = -kSharpness * d * d;
                        }
                      }
                    }});
}

// Audio whose frames spell `classes`, one frame each, then the blank's level.
inline std::vector<float> audioSpelling(const std::vector<int>& classes, std::size_t sampleCount) {
  std::vector<float> samples(sampleCount, centre(4));
  for (std::size_t f = 0; f < classes.size(); ++f) {
    for (std::size_t s = f * kSamplesPerFrame; s < (f + 1) * kSamplesPerFrame && s < sampleCount; ++s) {
      samples[s] = centre(classes[f]);
    }
  }
  return samples;
}

// The scenario: the transducer decodes «cuber netes, please»; the CTC pair
// hears the term «Kubernetes» (ids 0, 1) or the written words (ids 2, 3).
inline const std::map<int, std::string> kTdtVocabulary = {
    {5, "\u2581cu"}, {6, "ber"}, {7, "\u2581net"}, {8, "es,"}, {9, "\u2581please"}};
inline constexpr const char* kCtcVocabulary =
    R"({"0":"\u2581kuber","1":"netes","2":"\u2581cuber","3":"\u2581netes"})";
inline constexpr const char* kCtcTokenizer = R"({
  "normalizer": {"type": "Lowercase"},
  "pre_tokenizer": {"type": "Metaspace", "replacement": "\u2581", "prepend_scheme": "always"},
  "model": {"type": "Unigram", "vocab": [["\u2581kuber", -1.0], ["netes", -1.0], ["\u2581cuber", -1.0],
                                         ["\u2581netes", -1.0]]}})";
inline const std::vector<int> kTermHeard = {4, 0, 1, 4, 4, 4, 4, 4};
inline const std::vector<int> kWordsHeard = {4, 2, 3, 4, 4, 4, 4, 4};

// The joint that decodes «cuber netes, please» one token per scripted frame.
inline vocalframe::testing::ScriptedTdtModels::Fallback cuberNetesPlease() {
  const std::map<int, int> tokens = {{0, 5}, {2, 6}, {4, 7}, {7, 8}, {10, 9}};
  return [tokens](int frame, int mark) {
    const auto found = tokens.find(frame);
    if (found != tokens.end() && mark != found->second)
      return vocalframe::testing::JointStep{found->second, 0.9f, 1};
    return vocalframe::testing::JointStep{8192, 1.0f, 1};
  };
}

}  // namespace vocalframe::boosting::testing
