#pragma once
// A whole fake model set for the recogniser's logic tests: the scripted decoder
// and joint of `ScriptedTdtModels`, plus a preprocessor and an encoder that
// record every call. The preprocessor hands on the audio length and the first
// sample it got; the encoder takes one input from the preprocessor's output and
// the audio length from the preprocessor's input, and returns 188 frames whose
// first value is the frame index, with ceil(audio length / 1280) valid, or
// `encoderLength` when set (a count the audio could not give).
// Test code only.

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "speech/asr/AsrModels.h"
#include "speech/testing/ScriptedTdtModels.h"

namespace vocalframe::testing {

class FakeAsrModels : public ScriptedTdtModels {
 public:
  static constexpr int kFrames = 188;

  FakeAsrModels() {
    using foundation::TensorElementType;
    constexpr auto f32 = TensorElementType::float32;
    constexpr auto i32 = TensorElementType::int32;
    runtime.addModel("Preprocessor.onnx", {{{"audio_signal", f32, {1, -1}}, {"audio_length", i32, {1}}},
                                           {{"features", f32, {1, 2}}},
                                           [this](auto in, auto out) {
                                             const auto* signal = static_cast<const float*>(in[0].data);
                                             const int length = static_cast<const int32_t*>(in[1].data)[0];
                                             audioLengths.push_back(length);
                                             signalCounts.push_back(in[0].shape[1]);
                                             firstSamples.push_back(signal[0]);
                                             auto* features = static_cast<float*>(out[0].data);
                                             features[0] = static_cast<float>(length);
                                             features[1] = signal[0];
                                           }});
    runtime.addModel("Encoder.onnx", {{{"features", f32, {1, 2}}, {"audio_length", i32, {1}}},
                                      {{"encoder", f32, {1, 1024, kFrames}}, {"encoder_length", i32, {1}}},
                                      [this](auto in, auto out) {
                                        const int length = static_cast<const int32_t*>(in[1].data)[0];
                                        auto* encoder = static_cast<float*>(out[0].data);
                                        for (int h = 0; h < 1024; ++h) {
                                          for (int t = 0; t < kFrames; ++t) {
                                            encoder[h * kFrames + t] = h == 0 ? static_cast<float>(t) : 0.5f;
                                          }
                                        }
                                        static_cast<int32_t*>(out[1].data)[0] = encoderLength.value_or(
                                            std::min(kFrames, static_cast<int>(std::ceil(length / 1280.0))));
                                      }});
    preprocessor = std::make_shared<foundation::MLModel>(runtime.loadModel("Preprocessor.onnx", {}));
    encoder = std::make_shared<foundation::MLModel>(runtime.loadModel("Encoder.onnx", {}));
  }

  asr::AsrModels models(std::map<int, std::string> vocabulary,
                        asr::AsrModelVersion version = asr::AsrModelVersion::v3) const {
    return {encoder,
            preprocessor,
            decoder,
            joint,
            asr::AsrModels::defaultConfiguration(),
            std::move(vocabulary),
            version,
            asr::AsrModelLayout::split,
            std::nullopt};
  }

  std::shared_ptr<foundation::MLModel> preprocessor;
  std::shared_ptr<foundation::MLModel> encoder;
  std::optional<int32_t> encoderLength;
  std::vector<int> audioLengths;
  std::vector<int64_t> signalCounts;
  std::vector<float> firstSamples;
};

}  // namespace vocalframe::testing
