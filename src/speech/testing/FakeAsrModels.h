#pragma once
// A whole fake model set for the recogniser's logic tests: the scripted decoder
// and joint of `ScriptedTdtModels`, plus a preprocessor and an encoder that
// record every call. The preprocessor hands on the audio length and the first
// sample it got; the encoder takes one input from the preprocessor's output and
// the audio length from the preprocessor's input, and returns 188 frames whose
// first value is the frame index, with ceil(audio length / 1280) valid, or
// `encoderLength` when set (a count the audio could not give).
// In the published layout the front end gives N / 160 + 1 frames for N samples
// and counts waveforms_lens / 160 + `frontEndExtraFrames` of them; the encoder
// gives ceil(frames / 8) frames marked the same way and counts ceil(length / 8),
// or `encoderLength`.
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
    addPublishedModels();
  }

  asr::AsrModels models(std::map<int, std::string> vocabulary,
                        asr::AsrModelVersion version = asr::AsrModelVersion::v3,
                        asr::AsrModelLayout layout = asr::AsrModelLayout::split) const {
    const bool published = layout == asr::AsrModelLayout::published;
    return {published ? publishedEncoder : encoder,
            published ? publishedFrontEnd : preprocessor,
            decoder,
            joint,
            asr::AsrModels::defaultConfiguration(),
            std::move(vocabulary),
            version,
            layout,
            std::nullopt};
  }

  std::shared_ptr<foundation::MLModel> preprocessor;
  std::shared_ptr<foundation::MLModel> encoder;
  std::shared_ptr<foundation::MLModel> publishedFrontEnd;
  std::shared_ptr<foundation::MLModel> publishedEncoder;
  std::optional<int32_t> encoderLength;
  int64_t frontEndExtraFrames = 0;
  std::vector<int> audioLengths;
  std::vector<int64_t> signalCounts;
  std::vector<float> firstSamples;

 private:
  void addPublishedModels() {
    using foundation::TensorElementType;
    constexpr auto f32 = TensorElementType::float32;
    constexpr auto i64 = TensorElementType::int64;
    runtime.addModel("nemo128.onnx", {{{"waveforms", f32, {1, -1}}, {"waveforms_lens", i64, {1}}},
                                      {{"features", f32, {1, 128, -1}}, {"features_lens", i64, {1}}},
                                      [this](auto in, auto out) {
                                        const int64_t rows = in[0].shape[1] / 160 + 1;
                                        *out[0].allocated = foundation::allocateTensor(f32, {1, 128, rows});
                                        static_cast<int64_t*>(out[1].data)[0] =
                                            static_cast<const int64_t*>(in[1].data)[0] / 160 +
                                            frontEndExtraFrames;
                                      }});
    runtime.addModel("encoder-model.onnx",
                     {{{"audio_signal", f32, {1, 128, -1}}, {"length", i64, {1}}},
                      {{"outputs", f32, {1, 1024, -1}}, {"encoded_lengths", i64, {1}}},
                      [this](auto in, auto out) {
                        const int64_t frames = (in[0].shape[2] + 7) / 8;
                        *out[0].allocated = foundation::allocateTensor(f32, {1, 1024, frames});
                        auto* encoded = out[0].allocated->template as<float>();
                        for (int64_t h = 0; h < 1024; ++h) {
                          for (int64_t t = 0; t < frames; ++t)
                            encoded[h * frames + t] = h == 0 ? static_cast<float>(t) : 0.5f;
                        }
                        static_cast<int64_t*>(out[1].data)[0] =
                            encoderLength.value_or((static_cast<const int64_t*>(in[1].data)[0] + 7) / 8);
                      }});
    publishedFrontEnd = std::make_shared<foundation::MLModel>(runtime.loadModel("nemo128.onnx", {}),
                                                              foundation::OutputContract{.model = "nemo128"});
    publishedEncoder = std::make_shared<foundation::MLModel>(
        runtime.loadModel("encoder-model.onnx", {}), foundation::OutputContract{.model = "encoder-model"});
  }
};

}  // namespace vocalframe::testing
