#pragma once
// Fake decoder-only recogniser graphs on `FakeModelRuntime`, in the public release's
// contract, with the files a load needs. The front end answers 13 rows of 8 values per
// window, row r holding the window's first mel value plus r; the encoder answers each of
// its rows as 16 equal values (the row's first value, zero where the mask is false); the
// decoder keeps every pass (its ids, positions, mask, audio rows and the first key cache
// as it was given), answers the rows of the fed positions with the pass number, and the
// scripted tokens (the first stop token once the script runs dry). As the published
// decoder, which gathers from the audio rows on every pass, it fails a pass without
// audio rows. Test code only.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "speech/foundation/FakeModelRuntime.h"
#include "speech/foundation/Float16.h"

namespace vocalframe::testing {

struct FakeQwen3Models {
  static constexpr int64_t kVocab = 151936;
  static constexpr int64_t kCapacity = 512;
  static constexpr int64_t kCacheRow = 4;  // values per position of one cache
  static constexpr int kCaches = 4;        // two layers: keys and values of each
  static constexpr auto f32 = foundation::TensorElementType::float32;
  static constexpr auto i64 = foundation::TensorElementType::int64;

  struct Pass {
    std::vector<int64_t> ids;
    std::vector<int64_t> positions;
    std::vector<int64_t> mask;
    std::vector<float> audio;      // the first value of every audio row
    std::vector<float> cacheSeen;  // the first value of every position of the first cache
  };
  struct Window {
    float first, lastOfFirstBand, lastValue;
  };

  // The declarations of each graph, for tests that load a graph that differs from them.
  struct Declarations {
    std::vector<foundation::TensorDescription> inputs, outputs;
  };
  static Declarations frontEndDeclarations() {
    return {{{"input_features", f32, {1, -1, 128}}}, {{"conv_output", f32, {1, -1, 8}}}};
  }
  static Declarations encoderDeclarations() {
    return {{{"conv_output", f32, {1, -1, 8}},
             {"feature_attention_mask", foundation::TensorElementType::boolean, {1, -1}}},
            {{"audio_features", f32, {1, -1, 16}}}};
  }
  static Declarations decoderDeclarations(foundation::TensorElementType cacheType = f32) {
    Declarations graph{{{"input_ids", i64, {1, -1}},
                        {"audio_features", f32, {1, -1, 16}},
                        {"attention_mask", i64, {1, -1}},
                        {"cache_position", i64, {-1}}},
                       {{"logits", f32, {1, -1, kVocab}}}};
    for (int c = 0; c < kCaches; ++c) {
      const std::string name = (c % 2 == 0 ? "key_" : "value_") + std::to_string(c / 2);
      graph.inputs.push_back({"past_" + name, cacheType, {1, kCapacity, 1, kCacheRow}});
      graph.outputs.push_back({"present_" + name, cacheType, {1, -1, 1, kCacheRow}});
    }
    return graph;
  }

  // Registers the graphs under `folder` and writes empty files for them and the vocabulary.
  void addTo(foundation::FakeModelRuntime& runtime, const std::filesystem::path& folder,
             const std::string& vocabulary = "{}") {
    std::filesystem::create_directories(folder / "tokenizer");
    for (const char* file : {"conv_frontend.onnx", "encoder.int8.onnx", "decoder.int8.onnx"})
      std::ofstream(folder / file);
    std::ofstream(folder / "tokenizer" / "vocab.json") << vocabulary;
    const auto frontEndGraph = frontEndDeclarations();
    runtime.addModel(folder / "conv_frontend.onnx", {frontEndGraph.inputs, frontEndGraph.outputs,
                                                     [this](auto in, auto out) { frontEnd(in, out); }});
    const auto encoderGraph = encoderDeclarations();
    runtime.addModel(folder / "encoder.int8.onnx",
                     {encoderGraph.inputs, encoderGraph.outputs, [](auto in, auto out) { encode(in, out); }});
    const auto decoderGraph = decoderDeclarations(cacheType);
    runtime.addModel(folder / "decoder.int8.onnx", {decoderGraph.inputs, decoderGraph.outputs,
                                                    [this](auto in, auto out) { decode(in, out); }});
  }

  void frontEnd(std::span<const foundation::TensorInput> in, std::span<const foundation::TensorOutput> out) {
    const auto* mel = static_cast<const float*>(in[0].data);
    const int64_t frames = in[0].shape[1];
    windows.push_back({mel[0], mel[(frames - 1) * 128], mel[frames * 128 - 1]});
    *out[0].allocated = foundation::allocateTensor(out[0].elementType, {1, 13, 8});
    for (int r = 0; r < 13; ++r)
      std::fill_n(out[0].allocated->as<float>() + r * 8, 8, mel[0] + static_cast<float>(r));
  }

  static void encode(std::span<const foundation::TensorInput> in,
                     std::span<const foundation::TensorOutput> out) {
    const int64_t rows = in[0].shape[1];
    const auto* values = static_cast<const float*>(in[0].data);
    const auto* mask = static_cast<const bool*>(in[1].data);
    *out[0].allocated = foundation::allocateTensor(out[0].elementType, {1, rows, 16});
    for (int64_t r = 0; r < rows; ++r)
      std::fill_n(out[0].allocated->as<float>() + r * 16, 16, mask[r] ? values[r * 8] : 0.0f);
  }

  void decode(std::span<const foundation::TensorInput> in, std::span<const foundation::TensorOutput> out) {
    const int64_t length = in[0].shape[1];
    const auto* ids = static_cast<const int64_t*>(in[0].data);
    const auto* positions = static_cast<const int64_t*>(in[3].data);
    const auto* mask = static_cast<const int64_t*>(in[2].data);
    const auto* audio = static_cast<const float*>(in[1].data);
    if (in[1].shape[1] == 0)
      throw foundation::ModelRuntimeException(foundation::ModelRuntimeError::predictionFailed,
                                              "GatherElements: Out of range value in index tensor");
    Pass pass{
        {ids, ids + length}, {positions, positions + in[3].shape[0]}, {mask, mask + in[2].shape[1]}, {}, {}};
    for (int64_t r = 0; r < in[1].shape[1]; ++r) pass.audio.push_back(audio[r * 16]);
    for (int64_t p = 0; p < kCapacity; ++p) pass.cacheSeen.push_back(cacheValue(in[4], p * kCacheRow));
    passes.push_back(pass);
    *out[0].allocated = foundation::allocateTensor(out[0].elementType, {1, length, kVocab});
    int32_t token = 151645;
    if (!tokens.empty()) {
      token = tokens.front();
      tokens.pop_front();
    }
    out[0].allocated->as<float>()[(length - 1) * kVocab + token] = 1.0f;
    for (int c = 1; c <= kCaches; ++c)
      for (int64_t i = 0; i < length * kCacheRow; ++i)
        setCacheValue(out[c], i, static_cast<float>(passes.size()));
  }

  // Caches of float32 or float16, as the decoder declares them.
  static float cacheValue(const foundation::TensorInput& cache, int64_t at) {
    if (cache.elementType == foundation::TensorElementType::float16)
      return foundation::halfToFloat(static_cast<const uint16_t*>(cache.data)[at]);
    return static_cast<const float*>(cache.data)[at];
  }
  static void setCacheValue(const foundation::TensorOutput& rows, int64_t at, float value) {
    if (rows.elementType == foundation::TensorElementType::float16) {
      static_cast<uint16_t*>(rows.data)[at] = foundation::floatToHalf(value);
    } else {
      static_cast<float*>(rows.data)[at] = value;
    }
  }

  foundation::TensorElementType cacheType = f32;
  std::deque<int32_t> tokens;
  std::vector<Pass> passes;
  std::vector<Window> windows;
};

}  // namespace vocalframe::testing
