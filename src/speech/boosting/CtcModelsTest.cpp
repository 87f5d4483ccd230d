#include "speech/boosting/CtcModels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "speech/foundation/FakeModelRuntime.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/ModelRegistry.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/Files.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::boosting {
namespace {

namespace fs = std::filesystem;
using foundation::FakeModelRuntime;
using foundation::ModelRuntimeError;
using foundation::ModelRuntimeException;
namespace Names = foundation::ModelNames::CTC;

namespace Published = foundation::ModelNames::CTC::Published;
using foundation::TensorElementType;

constexpr const char* kRemote = "istupakov/parakeet-ctc-0.6b-onnx";
constexpr const char* kVocabulary = "\u2581a 0\nb 1\nc 2\n<blk> 3\n";

// The published graph's declarations: 80 bands in, 3 pieces and the blank out.
foundation::FakeModelRuntime::FakeModel publishedGraph(std::int64_t bands = 80, std::int64_t classes = 4) {
  return {{{"audio_signal", TensorElementType::float32, {1, bands, -1}},
           {"length", TensorElementType::int64, {1}}},
          {{"logprobs", TensorElementType::float32, {1, -1, classes}}},
          [](auto, auto) {}};
}

class CtcModelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::ModelRegistry::setBaseURLOverride("http://hub.test");
    root = tavrin::testsupport::processSandbox() /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root);
    folder = root / "parakeet-ctc-0.6b-onnx";
    for (const char* file : {Names::melSpectrogramFile, Names::audioEncoderFile})
      runtime.addModel(folder / file, {{}, {}, [](auto, auto) {}});
    runtime.addModel(folder / Published::modelInt8File, publishedGraph());
    runtime.addModel(folder / Published::modelFile, publishedGraph());
    for (const char* file : {Published::modelFile, Published::modelInt8File, "model.onnx.data"})
      hub.addFile(kRemote, file, "graph");
    hub.addFile(kRemote, Published::vocabularyFile, kVocabulary);
    hub.addFile(kRemote, Published::configFile, R"({"features_size": 80})");
    hub.addFile(kRemote, "README.md", "card");
  }
  void TearDown() override { foundation::ModelRegistry::setBaseURLOverride(std::nullopt); }

  // The hand-placed pair.
  void placeModels() {
    for (const char* file : {Names::melSpectrogramFile, Names::audioEncoderFile})
      vocalframe::testing::writeWholeFile(folder / file, "graph");
    vocalframe::testing::writeWholeFile(folder / Names::vocabularyFile, R"({"0":"a","1":"b","2":"c"})");
  }
  void placePublished() {
    vocalframe::testing::writeWholeFile(folder / Published::modelInt8File, "graph");
    vocalframe::testing::writeWholeFile(folder / Published::vocabularyFile, kVocabulary);
  }

  fs::path root;
  fs::path folder;
  FakeModelRuntime runtime;
  vocalframe::testing::FakeModelHub hub;
  foundation::DownloadUtils downloads{hub, [](auto) {}};
  asr::AsrModelSources sources{runtime, downloads};
};

TEST(CtcModelVariantTest, RawValuesNamesAndRepositories) {
  EXPECT_EQ(ctcModelVariant("ctc06b"), CtcModelVariant::ctc06b);
  EXPECT_EQ(ctcModelVariant("ctc110m"), CtcModelVariant::ctc110m);
  EXPECT_FALSE(ctcModelVariant("CTC06B").has_value());
  EXPECT_FALSE(ctcModelVariant("").has_value());
  EXPECT_EQ(displayName(CtcModelVariant::ctc110m), "Parakeet CTC 110M (hybrid)");
  EXPECT_EQ(displayName(CtcModelVariant::ctc06b), "Parakeet CTC 0.6B (pure)");
  EXPECT_EQ(CtcModels::defaultCacheDirectory(CtcModelVariant::ctc06b).filename(), "parakeet-ctc-0.6b-onnx");
  // No published model serves the 110M variant: it reads the published 0.6B one.
  for (CtcModelVariant variant : {CtcModelVariant::ctc06b, CtcModelVariant::ctc110m})
    EXPECT_EQ(foundation::remotePath(repo(variant)), kRemote);
}

TEST_F(CtcModelsTest, VocabularyKeysAreSignedDecimalIds) {
  vocalframe::testing::writeWholeFile(
      folder / Names::vocabularyFile,
      R"({"0":"a","x":"b","+5":"c","-2":"d","99999999999999999999":"e","+-1":"f","":"g"})");
  EXPECT_EQ(CtcModels::loadVocabulary(folder), (CtcModels::Vocabulary{{-2, "d"}, {0, "a"}, {5, "c"}}));
  vocalframe::testing::writeWholeFile(folder / Names::vocabularyFile, R"(["a","b"])");
  EXPECT_TRUE(CtcModels::loadVocabulary(folder).empty());
  vocalframe::testing::writeWholeFile(folder / Names::vocabularyFile, R"({"0":"a","1":2})");
  EXPECT_TRUE(CtcModels::loadVocabulary(folder).empty());
  vocalframe::testing::writeWholeFile(folder / Names::vocabularyFile, "{not json");
  EXPECT_THROW(CtcModels::loadVocabulary(folder), asr::AsrModelsException);
}

TEST_F(CtcModelsTest, PresentModelsLoadWithoutTheHub) {
  placePublished();
  EXPECT_EQ(CtcModels::downloadAndLoad(sources, folder, CtcModelVariant::ctc06b).layout(),
            CtcModelLayout::published);
  fs::remove_all(folder);
  placeModels();
  EXPECT_EQ(CtcModels::detectLayout(folder), CtcModelLayout::pair);
  const CtcModels models = CtcModels::downloadAndLoad(sources, folder, CtcModelVariant::ctc110m);
  EXPECT_TRUE(models.melSpectrogram() && models.encoder());
  EXPECT_EQ(models.vocabularySize(), 3u);
  EXPECT_EQ(models.configuration().computeUnits, foundation::ComputeUnits::cpuOnly);
  EXPECT_EQ(models.variant(), CtcModelVariant::ctc110m);
  EXPECT_TRUE(hub.requests().empty());
  const CtcModels direct = CtcModels::loadDirect(folder, CtcModelVariant::ctc110m, runtime);
  EXPECT_EQ(direct.vocabularySize(), 3u);
}

TEST_F(CtcModelsTest, DownloadsFetchTheInt8GraphItsVocabularyAndConfigurationOnly) {
  const CtcModels models = CtcModels::downloadAndLoad(sources, folder, CtcModelVariant::ctc06b);
  EXPECT_EQ(models.layout(), CtcModelLayout::published);
  EXPECT_EQ(models.vocabularySize(), 3u);
  EXPECT_EQ(models.vocabulary().at(0), "\u2581a");
  EXPECT_EQ(models.publishedConfig().featuresSize, 80);
  EXPECT_EQ(models.publishedConfig().subsamplingFactor, 8);
  const struct {
    const char* file;
    bool fetched;
  } files[] = {{"model.int8.onnx", true}, {"vocab.txt", true},        {"config.json", true},
               {"model.onnx", false},     {"model.onnx.data", false}, {"README.md", false}};
  for (const auto& file : files) {
    EXPECT_EQ(fs::exists(folder / file.file), file.fetched) << file.file;
    EXPECT_EQ(hub.requestsTo(hub.fileURL(kRemote, file.file)), file.fetched ? 1u : 0u) << file.file;
  }
  EXPECT_TRUE(CtcModels::modelsExist(folder));
  EXPECT_THAT(
      foundation::ModelNames::getRequiredModelNames(foundation::Repo::parakeetCtc06b, "published-int8"),
      ::testing::UnorderedElementsAre("model.int8.onnx", "vocab.txt"));
  EXPECT_THAT(foundation::ModelNames::getRequiredModelNames(foundation::Repo::parakeetCtc06b, "published"),
              ::testing::UnorderedElementsAre("model.onnx", "vocab.txt"));
}

// The published repository's int8 graph is not confirmed to exist: a listing with only the
// full graph (and its external weights) gets that one, which loads in its place.
TEST_F(CtcModelsTest, AListingWithoutTheInt8GraphGetsTheFullOne) {
  vocalframe::testing::FakeModelHub fullOnly;
  for (const char* file : {Published::modelFile, "model.onnx.data"}) fullOnly.addFile(kRemote, file, "graph");
  fullOnly.addFile(kRemote, Published::vocabularyFile, kVocabulary);
  fullOnly.addFile(kRemote, Published::configFile, R"({"features_size": 80})");
  foundation::DownloadUtils fullDownloads{fullOnly, [](auto) {}};
  const asr::AsrModelSources fullSources{runtime, fullDownloads};
  for (const bool throughLoad : {false, true}) {
    fs::remove_all(folder);
    const CtcModels models = throughLoad
                                 ? CtcModels::load(folder, CtcModelVariant::ctc06b, fullSources)
                                 : CtcModels::downloadAndLoad(fullSources, folder, CtcModelVariant::ctc06b);
    EXPECT_EQ(models.layout(), CtcModelLayout::published);
    EXPECT_EQ(models.vocabularySize(), 3u);
    EXPECT_TRUE(fs::exists(folder / "model.onnx.data"));
    EXPECT_FALSE(fs::exists(folder / Published::modelInt8File));
    EXPECT_EQ(PublishedCtcFiles::chosenIn(folder).model, Published::modelFile);
  }
}

TEST(PublishedCtcFilesTest, TheInt8GraphIsChosenWhenThereOrWhenNoneIs) {
  const fs::path folder = tavrin::testsupport::processSandbox() / "PublishedCtcFiles";
  const struct Case {
    bool int8, full;
    const char* chosen;
  } cases[] = {{true, false, "model.int8.onnx"},
               {false, true, "model.onnx"},
               {true, true, "model.int8.onnx"},
               {false, false, "model.int8.onnx"}};
  for (const Case& c : cases) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (c.int8) vocalframe::testing::writeWholeFile(folder / Published::modelInt8File, "graph");
    if (c.full) vocalframe::testing::writeWholeFile(folder / Published::modelFile, "graph");
    EXPECT_EQ(PublishedCtcFiles::chosenIn(folder).model, c.chosen) << c.int8 << c.full;
    EXPECT_EQ(PublishedCtcFiles::presentIn(folder), c.int8 || c.full);
  }
}

TEST_F(CtcModelsTest, PublishedFilesOutOfStepAreNamed) {
  const struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    const char* message;
  } cases[] = {
      {"vocabulary missing", [](const fs::path& at) { fs::remove(at / Published::vocabularyFile); },
       "ASR model 'vocab.txt' not found at: "},
      {"vocabulary without the blank last",
       [](const fs::path& at) {
         vocalframe::testing::writeWholeFile(at / Published::vocabularyFile, "a 0\n<blk> 1\nb 2\n");
       },
       "Failed to load ASR models: vocab.txt does not list ids 0 to N with \"<blk>\" last"},
      {"vocabulary of another size",
       [](const fs::path& at) {
         vocalframe::testing::writeWholeFile(at / Published::vocabularyFile, "a 0\n<blk> 1\n");
       },
       "Failed to load ASR models: model.int8.onnx: \"logprobs\" has 4 classes (vocab.txt gives the other, "
       "blank included), not 2"},
      {"configuration no object",
       [](const fs::path& at) { vocalframe::testing::writeWholeFile(at / Published::configFile, "[80]"); },
       "Failed to load ASR models: config.json is no JSON object"},
      {"subsampling out of range",
       [](const fs::path& at) {
         vocalframe::testing::writeWholeFile(at / Published::configFile, R"({"subsampling_factor": 0})");
       },
       "Failed to load ASR models: config.json: \"subsampling_factor\" is 0, not a whole number from 1 to "
       "64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    placePublished();
    c.damage(folder);
    try {
      CtcModels::load(folder, CtcModelVariant::ctc06b, sources);
      ADD_FAILURE() << "loaded";
    } catch (const asr::AsrModelsException& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
    }
  }
  EXPECT_TRUE(hub.requests().empty());
}

TEST_F(CtcModelsTest, CacheWithoutVocabularyDownloadsAgain) {
  fs::create_directories(folder);
  vocalframe::testing::writeWholeFile(folder / Published::modelInt8File, "graph");
  EXPECT_FALSE(CtcModels::modelsExist(folder));
  const CtcModels models = CtcModels::downloadAndLoad(sources, folder, CtcModelVariant::ctc06b);
  EXPECT_EQ(models.vocabularySize(), 3u);
  EXPECT_TRUE(CtcModels::modelsExist(folder));
}

TEST_F(CtcModelsTest, RefusedModelIsRepairedOnce) {
  placePublished();
  runtime.refuseModel(folder / Published::modelInt8File);
  try {
    CtcModels::load(folder, CtcModelVariant::ctc06b, sources);
    FAIL() << "loaded a refused model";
  } catch (const std::exception&) {
  }
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kRemote, Published::modelInt8File)), 1u);
}

TEST_F(CtcModelsTest, UnavailableRuntimeLeavesTheCacheInPlace) {
  placePublished();
  runtime.setRuntimeUnavailable(true);
  try {
    CtcModels::load(folder, CtcModelVariant::ctc06b, sources);
    FAIL() << "loaded without a runtime";
  } catch (const ModelRuntimeException& error) {
    EXPECT_EQ(error.code(), ModelRuntimeError::runtimeUnavailable);
  }
  EXPECT_TRUE(CtcModels::modelsExist(folder));
  EXPECT_TRUE(hub.requests().empty());
}

TEST_F(CtcModelsTest, ForcedDownloadReplacesTheFolder) {
  placePublished();
  vocalframe::testing::writeWholeFile(folder / "stale.txt", "old");
  EXPECT_EQ(CtcModels::download(sources, folder, false, CtcModelVariant::ctc06b), folder);
  EXPECT_TRUE(hub.requests().empty());
  EXPECT_EQ(CtcModels::download(sources, folder, true, CtcModelVariant::ctc06b), folder);
  EXPECT_FALSE(fs::exists(folder / "stale.txt"));
  EXPECT_TRUE(fs::exists(folder / Published::configFile));
}

}  // namespace
}  // namespace vocalframe::boosting
