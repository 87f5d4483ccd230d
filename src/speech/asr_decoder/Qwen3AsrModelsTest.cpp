#include "speech/asr_decoder/Qwen3AsrModels.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "speech/testing/FakeQwen3Models.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::asr_decoder {
namespace {

namespace fs = std::filesystem;
using foundation::TensorElementType;
using testing::FakeQwen3Models;

fs::path scratch(const std::string& name) {
  const fs::path folder = tavrin::testsupport::processSandbox() / name;
  fs::create_directories(folder);
  return folder;
}

template <typename Make>
void expectError(Make make, Qwen3AsrError code, const std::string& description) {
  try {
    make();
    ADD_FAILURE() << "no error for " << description;
  } catch (const Qwen3AsrException& error) {
    EXPECT_EQ(error.code(), code);
    EXPECT_EQ(error.what(), description);
  }
}

TEST(Qwen3AsrModelsTest, AMissingFileNamesTheReleaseArchiveAndWhereItGoes) {
  const fs::path folder = scratch("missing");
  foundation::FakeModelRuntime runtime;
  const std::string unpack =
      " (unpack sherpa-onnx-qwen3-asr-0.6B-int8-2026-03-25.tar.bz2 from the release "
      "\"asr-models\" of k2-fsa/sherpa-onnx on GitHub into " +
      Qwen3AsrModels::defaultCacheDirectory().string() + ")";
  expectError([&] { Qwen3AsrModels::load(folder, runtime); }, Qwen3AsrError::modelNotFound,
              "Qwen3-ASR model not found: conv_frontend.onnx in " + folder.string() + unpack);
  FakeQwen3Models fakes;
  fakes.addTo(runtime, folder);
  fs::remove(folder / "tokenizer" / "vocab.json");
  EXPECT_FALSE(Qwen3AsrModels::modelsExist(folder));
  expectError([&] { Qwen3AsrModels::load(folder, runtime); }, Qwen3AsrError::modelNotFound,
              "Qwen3-ASR model not found: tokenizer/vocab.json in " + folder.string() + unpack);
  EXPECT_EQ(Qwen3AsrModels::defaultModelDirectory(),
            Qwen3AsrModels::defaultCacheDirectory() / "sherpa-onnx-qwen3-asr-0.6B-int8-2026-03-25");
}

TEST(Qwen3AsrModelsTest, TheVocabularyIsAnObjectOfIds) {
  const fs::path folder = scratch("vocabulary");
  foundation::FakeModelRuntime runtime;
  FakeQwen3Models fakes;
  fakes.addTo(runtime, folder, R"(["a"])");
  expectError([&] { Qwen3AsrModels::load(folder, runtime); }, Qwen3AsrError::invalidVocabulary,
              "Invalid vocabulary file");
  std::ofstream(folder / "tokenizer" / "vocab.json", std::ios::trunc)
      << R"({"a": 1, "\u0120b": 2, "c": "3"})";
  expectError([&] { Qwen3AsrModels::loadVocabulary(folder); }, Qwen3AsrError::invalidVocabulary,
              "Invalid vocabulary file");
  std::ofstream(folder / "tokenizer" / "vocab.json", std::ios::trunc) << R"({"a": 1, "\u0120b": 2})";
  EXPECT_TRUE(Qwen3AsrModels::modelsExist(folder));
  const Qwen3AsrModels models = Qwen3AsrModels::load(folder, runtime);
  EXPECT_EQ(models.vocabulary, (std::map<int64_t, std::string>{{1, "a"}, {2, "\u0120b"}}));
  EXPECT_EQ(models.caches.capacity, 512);
  EXPECT_EQ(models.caches.shape, (std::vector<int64_t>{1, 512, 1, 4}));
  EXPECT_EQ(models.caches.inputNames,
            (std::vector<std::string>{"past_key_0", "past_value_0", "past_key_1", "past_value_1"}));
  EXPECT_EQ(models.caches.outputNames.back(), "present_value_1");
}

// Each graph that differs from what the recogniser feeds and reads fails its load with the
// file and the mismatch.
TEST(Qwen3AsrModelsTest, AGraphOutsideTheReleaseContractFailsItsLoadByName) {
  using Declarations = FakeQwen3Models::Declarations;
  struct Case {
    const char* file;
    std::function<void(Declarations&)> change;
    std::string mismatch;
  };
  const Case cases[] = {
      {"conv_frontend.onnx", [](Declarations& g) { g.inputs[0].shape[2] = 80; },
       "conv_frontend.onnx: \"input_features\" has 80 mel bands, not 128"},
      {"conv_frontend.onnx", [](Declarations& g) { g.inputs.push_back(g.inputs[0]); },
       "conv_frontend.onnx has 2 inputs, not 1"},
      {"encoder.int8.onnx", [](Declarations& g) { g.inputs[1].name = "mask"; },
       "encoder.int8.onnx has no input \"feature_attention_mask\" (it has: conv_output, mask)"},
      {"encoder.int8.onnx", [](Declarations& g) { g.inputs[1].elementType = TensorElementType::int64; },
       "encoder.int8.onnx: \"feature_attention_mask\" is int64 of rank 2, not bool of rank 2"},
      {"encoder.int8.onnx", [](Declarations& g) { g.inputs[0].shape[2] = 896; },
       "encoder.int8.onnx: \"conv_output\" has 896 values per row (the front end gives the other), not 8"},
      {"decoder.int8.onnx", [](Declarations& g) { g.inputs[0].name = "inputs_embeds"; },
       "decoder.int8.onnx has no input \"input_ids\" (it has: inputs_embeds, audio_features, attention_mask, "
       "cache_position, past_key_0, past_value_0, past_key_1, past_value_1)"},
      {"decoder.int8.onnx", [](Declarations& g) { std::swap(g.inputs[2], g.inputs[3]); },
       "decoder.int8.onnx: input 2 is \"cache_position\", not \"attention_mask\""},
      {"decoder.int8.onnx", [](Declarations& g) { g.inputs[3].elementType = TensorElementType::int32; },
       "decoder.int8.onnx: \"cache_position\" is int32 of rank 1, not int64 of rank 1"},
      {"decoder.int8.onnx", [](Declarations& g) { g.inputs[1].shape[2] = 1024; },
       "decoder.int8.onnx: \"audio_features\" has 1024 values per row (the encoder gives the other), not 16"},
      {"decoder.int8.onnx", [](Declarations& g) { g.outputs[0].shape[2] = 1000; },
       "decoder.int8.onnx: \"logits\" has 1000 tokens, not 151936"},
      {"decoder.int8.onnx", [](Declarations& g) { g.outputs.pop_back(); },
       "decoder.int8.onnx has 4 cache inputs and 3 outputs beside \"logits\", not a key and a value per "
       "layer "
       "for each"},
      {"decoder.int8.onnx", [](Declarations& g) { g.inputs[5].shape[1] = -1; },
       "decoder.int8.onnx: cache \"past_value_0\" has no fixed size past its batch"},
      {"decoder.int8.onnx", [](Declarations& g) { g.inputs[6].shape[1] = 256; },
       "decoder.int8.onnx: \"past_key_1\" has 256 at axis 1 (the first cache's), not 512"},
      {"decoder.int8.onnx", [](Declarations& g) { g.inputs[4].elementType = TensorElementType::int64; },
       "decoder.int8.onnx: cache \"past_key_0\" is int64, not float32 or float16"},
      {"decoder.int8.onnx", [](Declarations& g) { g.outputs[2].shape[3] = 8; },
       "decoder.int8.onnx: \"present_value_0\" has 8 at axis 3 (its cache's), not 4"},
      // The caches are zero-filled at load: 1 GiB each passes alone, not four of them.
      {"decoder.int8.onnx",
       [](Declarations& g) {
         for (std::size_t c = 4; c < 8; ++c) g.inputs[c].shape[1] = int64_t{1} << 26;
       },
       "decoder.int8.onnx: \"past_value_0\" of shape [1, 67108864, 1, 4] takes the graph's arrays past the "
       "1024 MiB a graph may declare"},
      {"decoder.int8.onnx",
       [](Declarations& g) {
         for (std::size_t c = 4; c < 8; ++c) g.inputs[c].shape[1] = int64_t{1} << 62;
       },
       "decoder.int8.onnx: \"past_key_0\" of shape [1, 4611686018427387904, 1, 4] takes the graph's arrays "
       "past "
       "the 1024 MiB a graph may declare"},
  };
  for (const Case& c : cases) {
    const fs::path folder = scratch("contract");
    foundation::FakeModelRuntime runtime;
    FakeQwen3Models fakes;
    fakes.addTo(runtime, folder);
    const std::string file = c.file;
    Declarations graph = file == "conv_frontend.onnx"  ? FakeQwen3Models::frontEndDeclarations()
                         : file == "encoder.int8.onnx" ? FakeQwen3Models::encoderDeclarations()
                                                       : FakeQwen3Models::decoderDeclarations();
    c.change(graph);
    runtime.addModel(folder / file, {graph.inputs, graph.outputs, nullptr});
    expectError([&] { Qwen3AsrModels::load(folder, runtime); }, Qwen3AsrError::modelMismatch,
                "Qwen3-ASR model does not fit: " + c.mismatch);
  }
}

}  // namespace
}  // namespace vocalframe::asr_decoder
