#pragma once
// Fake end-of-utterance models on `FakeModelRuntime`, registered under a folder's
// file names with the public export's inputs and outputs. The joint, as the model card declares it ("encoder"
// [1, 512, T] and "decoder" [1, 640, U] in, "token_id", "token_prob" and "duration" [1, T, U] out), answers
// from a script (blank once it runs dry; none at all, an empty "token_id", with `emptyTokenIds` set) and
// records the encoder and decoder values it saw; the decoder hands back its target as its output and
// its states plus one (h) and plus two (c); the encoder returns `encoderFrames` frames whose first value is
// the incoming cache length and raises every cache by one, or, with `failEncoder` set, records the call and
// fails it. Test code only.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "speech/foundation/FakeModelRuntime.h"
#include "speech/foundation/ModelNames.h"

namespace vocalframe::testing {

struct FakeEouModels {
  static constexpr int kBlank = 1026;
  static constexpr int kEou = 1024;
  static constexpr int kEob = 1025;
  static constexpr int64_t kEncoderDepth = 512;
  static constexpr int64_t kDecoderDepth = 640;

  struct JointCall {
    float encoderValue;
    float decoderValue;
  };
  struct DecoderCall {
    int target;
    float hidden;
    float cell;
  };

  // `decoderSteps` > 1 makes the decoder answer [1, D', steps] with the target last.
  void addTo(foundation::FakeModelRuntime& runtime, const std::filesystem::path& folder, int melFrames = 17,
             int encoderFrames = 2, int64_t decoderSteps = 1) {
    using foundation::TensorElementType;
    namespace Names = foundation::ModelNames::ParakeetEOU;
    constexpr auto f32 = TensorElementType::float32;
    constexpr auto i32 = TensorElementType::int32;
    runtime.addModel(
        folder / Names::encoderFile,
        {{{"mel", f32, {1, 128, melFrames}},
          {"mel_length", i32, {1}},
          {"cache_last_channel", f32, {1, 17, 70, 512}},
          {"cache_last_time", f32, {1, 17, 512, 8}},
          {"cache_last_channel_len", i32, {1}}},
         {{"encoder", f32, {1, kEncoderDepth, encoderFrames}},
          {"encoder_length", i32, {1}},
          {"cache_last_channel_next", f32, {1, 17, 70, 512}},
          {"cache_last_time_next", f32, {1, 17, 512, 8}},
          {"cache_last_channel_len_next", i32, {1}}},
         [this, encoderFrames](auto in, auto out) {
           const int cacheLength = static_cast<const int32_t*>(in[4].data)[0];
           encoderCalls.push_back({static_cast<const int32_t*>(in[1].data)[0], cacheLength,
                                   static_cast<const float*>(in[2].data)[0],
                                   static_cast<const float*>(in[3].data)[0],
                                   static_cast<const float*>(in[0].data)[in[0].byteCount / 4 - 1]});
           if (failEncoder)
             throw foundation::ModelRuntimeException(foundation::ModelRuntimeError::predictionFailed,
                                                     "switched");
           for (const auto& output : out) {
             if (output.name == "encoder") {
               std::fill_n(static_cast<float*>(output.data), kEncoderDepth * encoderFrames,
                           static_cast<float>(cacheLength));
             } else if (output.name == "encoder_length") {
               static_cast<int32_t*>(output.data)[0] = encoderFrames;
             } else if (output.name == "cache_last_channel_len_next") {
               static_cast<int32_t*>(output.data)[0] = cacheLength + 1;
             } else {
               const auto& cache = output.name == "cache_last_channel_next" ? in[2] : in[3];
               const auto* from = static_cast<const float*>(cache.data);
               auto* to = static_cast<float*>(output.data);
               for (std::size_t i = 0; i < output.byteCount / sizeof(float); ++i) to[i] = from[i] + 1.0f;
             }
           }
         }});
    runtime.addModel(folder / Names::decoderFile,
                     {{{"targets", i32, {1, 1}},
                       {"target_length", i32, {1}},
                       {"h_in", f32, {1, 1, 640}},
                       {"c_in", f32, {1, 1, 640}}},
                      {{"decoder", f32, {1, kDecoderDepth, decoderSteps}},
                       {"h_out", f32, {1, 1, 640}},
                       {"c_out", f32, {1, 1, 640}}},
                      [this, decoderSteps](auto in, auto out) {
                        const int target = static_cast<const int32_t*>(in[0].data)[0];
                        const auto* h = static_cast<const float*>(in[2].data);
                        const auto* c = static_cast<const float*>(in[3].data);
                        decoderCalls.push_back({target, h[0], c[0]});
                        auto* decoder = static_cast<float*>(out[0].data);
                        for (int64_t d = 0; d < kDecoderDepth; ++d) {
                          for (int64_t u = 0; u < decoderSteps; ++u)
                            decoder[d * decoderSteps + u] =
                                u == decoderSteps - 1 ? static_cast<float>(target) : -1.0f;
                        }
                        for (int i = 0; i < 640; ++i) {
                          static_cast<float*>(out[1].data)[i] = h[i] + 1.0f;
                          static_cast<float*>(out[2].data)[i] = c[i] + 2.0f;
                        }
                      }});
    runtime.addModel(
        folder / Names::jointFile,
        {{{"encoder", f32, {1, kEncoderDepth, -1}}, {"decoder", f32, {1, kDecoderDepth, -1}}},
         {{"token_id", i32, {1, -1, -1}}, {"token_prob", f32, {1, -1, -1}}, {"duration", i32, {1, -1, -1}}},
         [this](auto in, auto out) {
           jointCalls.push_back(
               {static_cast<const float*>(in[0].data)[0], static_cast<const float*>(in[1].data)[0]});
           const std::vector<int64_t> shape{1, emptyTokenIds ? 0 : in[0].shape[2], in[1].shape[2]};
           *out[0].allocated = foundation::allocateTensor(i32, shape);
           *out[1].allocated = foundation::allocateTensor(f32, shape);
           *out[2].allocated = foundation::allocateTensor(i32, shape);
           if (emptyTokenIds) return;
           int token = kBlank;
           if (!tokens.empty()) {
             token = tokens.front();
             tokens.pop_front();
           }
           out[0].allocated->template as<int32_t>()[0] = token;
         }});
  }

  // A vocabulary: 5 "▁hello", 6 "▁world", 7 "s", and the control tokens after the pieces
  // as the published one lists them.
  static void writeVocabulary(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / foundation::ModelNames::ParakeetEOU::vocabularyFile)
        << R"({"5": "\u2581hello", "6": "\u2581world", "7": "s", "1024": "<EOU>", "1025": "<EOB>"})";
  }

  struct EncoderCall {
    int audioLength;
    int cacheLength;
    float lastChannel;
    float lastTime;
    float lastFeature;  // band 127 of the last frame
  };

  bool failEncoder = false;
  bool emptyTokenIds = false;
  std::deque<int> tokens;
  std::vector<EncoderCall> encoderCalls;
  std::vector<DecoderCall> decoderCalls;
  std::vector<JointCall> jointCalls;
};

}  // namespace vocalframe::testing
