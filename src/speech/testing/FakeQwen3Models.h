#pragma once
// Fake decoder-only recogniser models on `FakeModelRuntime`, with a sparse embedding
// table. The encoder answers 13 rows per window whose values are the window's first mel
// value plus the row number; the decoder keeps every pass (its length, its mask width,
// its mask and rotary values, the first hidden value of each position and the cache it
// was given), writes 1 + the pass number into the cache at the positions it fed, and
// answers the scripted tokens (the first stop token once the script runs dry). Test code only.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "speech/foundation/FakeModelRuntime.h"
#include "speech/foundation/Float16.h"

namespace vocalframe::testing {

struct FakeQwen3Models {
  static constexpr int64_t kVocab = 151936;
  static constexpr int64_t kCacheShape[4] = {2, 1, 512, 4};

  struct Pass {
    int64_t length;     // L
    int64_t maskWidth;  // K
    std::vector<float> mask;
    float firstCos;                  // position_cos of the first fed position, value 1
    std::vector<float> firstHidden;  // hidden_states[0][i][0] of every fed position
    std::vector<float> cacheSeen;    // key_cache[0][0][p][0] for every p < 512
  };

  void addTo(foundation::FakeModelRuntime& runtime, const std::filesystem::path& folder) {
    using foundation::TensorElementType;
    constexpr auto f32 = TensorElementType::float32;
    runtime.addModel(folder / "qwen3_asr_audio_encoder.onnx",
                     {{{"mel_input", f32, {1, 128, 100}}},
                      {{"audio_features", f32, {1, 13, 1024}}},
                      [this](auto in, auto out) {
                        const auto* mel = static_cast<const float*>(in[0].data);
                        encoderWindows.push_back({mel[0], mel[99], mel[128 * 100 - 1]});
                        auto* features = static_cast<float*>(out[0].data);
                        for (int r = 0; r < 13; ++r) {
                          for (int i = 0; i < 1024; ++i)
                            features[r * 1024 + i] = mel[0] + static_cast<float>(r);
                        }
                      }});
    const std::vector<int64_t> cache(std::begin(kCacheShape), std::end(kCacheShape));
    runtime.addModel(
        folder / "qwen3_asr_decoder_stateful.onnx",
        {{{"hidden_states", f32, {1, -1, 1024}},
          {"position_cos", f32, {1, -1, 128}},
          {"position_sin", f32, {1, -1, 128}},
          {"attention_mask", f32, {1, 1, -1, -1}},
          {"key_cache", f32, cache},
          {"value_cache", f32, cache}},
         {{"logits", f32, {1, kVocab}}, {"key_cache_out", f32, cache}, {"value_cache_out", f32, cache}},
         [this](auto in, auto out) { decode(in, out); }});
  }

  void decode(std::span<const foundation::TensorInput> in, std::span<const foundation::TensorOutput> out) {
    const int64_t length = in[0].shape[1];
    const int64_t width = in[3].shape[3];
    const auto* hidden = static_cast<const float*>(in[0].data);
    const auto* keys = static_cast<const float*>(in[4].data);
    Pass pass{length, width, {}, static_cast<const float*>(in[1].data)[1], {}, {}};
    const auto* mask = static_cast<const float*>(in[3].data);
    pass.mask.assign(mask, mask + length * width);
    for (int64_t i = 0; i < length; ++i) pass.firstHidden.push_back(hidden[i * 1024]);
    for (int64_t p = 0; p < 512; ++p) pass.cacheSeen.push_back(keys[p * 4]);
    passes.push_back(pass);
    auto* logits = static_cast<float*>(out[0].data);
    std::fill(logits, logits + kVocab, 0.0f);
    int32_t token = 151645;
    if (!tokens.empty()) {
      token = tokens.front();
      tokens.pop_front();
    }
    logits[token] = 1.0f;
    for (std::size_t c = 1; c <= 2; ++c) {
      const auto* from = static_cast<const float*>(in[3 + c].data);
      auto* to = static_cast<float*>(out[c].data);
      std::copy(from, from + 2 * 512 * 4, to);
      for (int64_t p = width - length; p < width; ++p) to[p * 4] = static_cast<float>(passes.size());
    }
  }

  // A table of the recogniser's size, sparse but for the rows given (each filled with its
  // value as half floats).
  static void writeEmbeddings(const std::filesystem::path& file, const std::map<int64_t, float>& rows,
                              uint32_t vocab = 151936, uint32_t hidden = 1024, int64_t sizeChange = 0) {
    std::filesystem::create_directories(file.parent_path());
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      const uint32_t header[2] = {vocab, hidden};
      out.write(reinterpret_cast<const char*>(header), sizeof header);
      for (const auto& [id, value] : rows) {
        out.seekp(8 + id * 1024 * 2);
        const uint16_t half = foundation::floatToHalf(value);
        for (int i = 0; i < 1024; ++i) out.write(reinterpret_cast<const char*>(&half), 2);
      }
    }
    std::filesystem::resize_file(file, static_cast<uintmax_t>(8 + int64_t{151936} * 1024 * 2 + sizeChange));
  }

  struct EncoderWindow {
    float first, lastOfFirstBand, lastValue;
  };
  std::deque<int32_t> tokens;
  std::vector<Pass> passes;
  std::vector<EncoderWindow> encoderWindows;
};

}  // namespace vocalframe::testing
