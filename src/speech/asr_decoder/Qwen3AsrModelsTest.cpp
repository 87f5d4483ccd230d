#include "speech/asr_decoder/Qwen3AsrModels.h"

#include <gtest/gtest.h>

#include <fstream>

#include "speech/foundation/ModelRegistry.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/FakeQwen3Models.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::asr_decoder {
namespace {

namespace fs = std::filesystem;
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

TEST(Qwen3AsrModelsTest, TheEmbeddingTableIsCheckedThenReadRowByRow) {
  const fs::path folder = scratch("embeddings");
  const fs::path table = folder / "qwen3_asr_embeddings.bin";
  FakeQwen3Models::writeEmbeddings(table, {{0, 0.5f}, {151935, -2.0f}});
  const EmbeddingWeights weights(table);
  EXPECT_EQ(weights.vocabSize(), 151936);
  EXPECT_EQ(weights.embedding(0), std::vector<float>(1024, 0.5f));
  EXPECT_EQ(weights.embedding(151935), std::vector<float>(1024, -2.0f));
  EXPECT_EQ(weights.embedding(7), std::vector<float>(1024, 0.0f));
  EXPECT_EQ(weights.embedding(-1), std::vector<float>(1024, 0.0f));
  EXPECT_EQ(weights.embedding(151936), std::vector<float>(1024, 0.0f));
  const std::vector<int32_t> ids{151935, 0};
  const auto rows = weights.embeddings(ids);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][1023], 0.5f);

  struct Case {
    const char* name;
    uint32_t vocab, hidden;
    int64_t sizeChange;
    Qwen3AsrError code;
    std::string description;
  };
  const Case cases[] = {
      {"one byte short", 151936, 1024, -1, Qwen3AsrError::generationFailed,
       "Generation failed: Embedding file size mismatch: expected 311164936, got 311164935"},
      {"vocab size first", 151937, 1000, 0, Qwen3AsrError::generationFailed,
       "Generation failed: Embedding vocab size 151937 != config 151936"},
      {"hidden size", 151936, 1000, 0, Qwen3AsrError::generationFailed,
       "Generation failed: Embedding hidden size 1000 != config 1024"},
  };
  for (const Case& c : cases) {
    FakeQwen3Models::writeEmbeddings(table, {}, c.vocab, c.hidden, c.sizeChange);
    expectError([&] { EmbeddingWeights broken(table); }, c.code, c.description);
  }
  std::ofstream(table, std::ios::trunc) << "1234567";
  expectError([&] { EmbeddingWeights broken(table); }, Qwen3AsrError::invalidVocabulary,
              "Invalid vocabulary file");
}

TEST(Qwen3AsrModelsTest, LoadingNeedsEveryFileAndAVocabularyOfIds) {
  const fs::path folder = scratch("models");
  foundation::FakeModelRuntime runtime;
  FakeQwen3Models fakes;
  fakes.addTo(runtime, folder);
  expectError([&] { Qwen3AsrModels::load(folder, runtime); }, Qwen3AsrError::modelNotFound,
              "Qwen3-ASR model not found: qwen3_asr_audio_encoder");
  for (const char* model : {"qwen3_asr_audio_encoder.onnx", "qwen3_asr_decoder_stateful.onnx"})
    std::ofstream(folder / model);
  EXPECT_FALSE(Qwen3AsrModels::modelsExist(folder));
  expectError([&] { Qwen3AsrModels::load(folder, runtime); }, Qwen3AsrError::modelNotFound,
              "Qwen3-ASR model not found: qwen3_asr_embeddings.bin");
  FakeQwen3Models::writeEmbeddings(folder / "qwen3_asr_embeddings.bin", {});
  expectError([&] { Qwen3AsrModels::load(folder, runtime); }, Qwen3AsrError::modelNotFound,
              "Qwen3-ASR model not found: vocab.json");
  std::ofstream(folder / "vocab.json") << R"(["a"])";
  expectError([&] { Qwen3AsrModels::load(folder, runtime); }, Qwen3AsrError::invalidVocabulary,
              "Invalid vocabulary file");
  std::ofstream(folder / "vocab.json", std::ios::trunc) << R"({"a": 1, "\u0120b": 2, "c": "3"})";
  expectError([&] { Qwen3AsrModels::loadVocabulary(folder); }, Qwen3AsrError::invalidVocabulary,
              "Invalid vocabulary file");
  std::ofstream(folder / "vocab.json", std::ios::trunc) << R"({"a": 1, "\u0120b": 2})";
  EXPECT_TRUE(Qwen3AsrModels::modelsExist(folder));
  const Qwen3AsrModels models = Qwen3AsrModels::load(folder, runtime);
  EXPECT_EQ(models.vocabulary, (std::map<int64_t, std::string>{{1, "a"}, {2, "\u0120b"}}));
  EXPECT_EQ(models.embeddingWeights->hiddenSize(), 1024);
  EXPECT_EQ(models.decoderStateful->outputDescriptions()[0].name, "logits");
  EXPECT_EQ(Qwen3AsrModels::defaultModelDirectory().filename(), "f32");
}

}  // namespace
}  // namespace vocalframe::asr_decoder

namespace vocalframe::asr_decoder {
namespace {

struct HubOverride {
  HubOverride() { foundation::ModelRegistry::setBaseURLOverride("http://hub.test"); }
  ~HubOverride() { foundation::ModelRegistry::setBaseURLOverride(std::nullopt); }
};

TEST(Qwen3AsrModelsDownloadTest, FetchesTheRepositoryUnlessItsFilesAreThereOrForced) {
  const HubOverride hubOverride;
  vocalframe::testing::FakeModelHub hub;
  for (const char* file : {"qwen3_asr_audio_encoder.onnx", "qwen3_asr_decoder_stateful.onnx",
                           "qwen3_asr_embedding.onnx", "qwen3_asr_embeddings.bin", "vocab.json"}) {
    hub.addFile("Quietwater/qwen3-asr-0.6b-onnx", std::string("qwen3-asr-0.6b-onnx-f32/") + file,
                std::string("bytes of ") + file);
  }
  foundation::DownloadUtils downloads(hub, [](std::chrono::duration<double>) {});
  const fs::path folder = Qwen3AsrModels::download(downloads, std::nullopt, false);
  EXPECT_EQ(folder, Qwen3AsrModels::defaultModelDirectory());
  for (const auto& file : Qwen3AsrModels::requiredFiles()) EXPECT_TRUE(fs::exists(folder / file)) << file;
  const auto fetched = hub.requests().size();
  Qwen3AsrModels::download(downloads, std::nullopt, false);  // present: nothing fetched
  EXPECT_EQ(hub.requests().size(), fetched);
  Qwen3AsrModels::download(downloads, std::nullopt, true);  // forced: fetched again
  EXPECT_GT(hub.requests().size(), fetched);
  EXPECT_TRUE(Qwen3AsrModels::modelsExist(folder));
}

}  // namespace
}  // namespace vocalframe::asr_decoder
