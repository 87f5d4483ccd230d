#include "speech/boosting/CtcModels.h"

#include <gtest/gtest.h>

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

constexpr const char* kRemote = "Quietwater/parakeet-ctc-110m-onnx";

class CtcModelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::ModelRegistry::setBaseURLOverride("http://hub.test");
    root = tavrin::testsupport::processSandbox() /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root);
    folder = root / "parakeet-ctc-110m-onnx";
    for (const char* file : {Names::melSpectrogramFile, Names::audioEncoderFile}) {
      runtime.addModel(folder / file, {{}, {}, [](auto, auto) {}});
      hub.addFile(kRemote, file, "graph");
    }
    hub.addFile(kRemote, Names::vocabularyFile, R"({"0":"a","1":"b"})");
    hub.addFile(kRemote, "tokenizer.json", "{}");
  }
  void TearDown() override { foundation::ModelRegistry::setBaseURLOverride(std::nullopt); }

  void placeModels() {
    for (const char* file : {Names::melSpectrogramFile, Names::audioEncoderFile})
      vocalframe::testing::writeWholeFile(folder / file, "graph");
    vocalframe::testing::writeWholeFile(folder / Names::vocabularyFile, R"({"0":"a","1":"b","2":"c"})");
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
  placeModels();
  const CtcModels models = CtcModels::downloadAndLoad(sources, folder, CtcModelVariant::ctc110m);
  EXPECT_TRUE(models.melSpectrogram() && models.encoder());
  EXPECT_EQ(models.vocabularySize(), 3u);
  EXPECT_EQ(models.configuration().computeUnits, foundation::ComputeUnits::cpuOnly);
  EXPECT_EQ(models.variant(), CtcModelVariant::ctc110m);
  EXPECT_TRUE(hub.requests().empty());
  const CtcModels direct = CtcModels::loadDirect(folder, CtcModelVariant::ctc110m, runtime);
  EXPECT_EQ(direct.vocabularySize(), 3u);
}

TEST_F(CtcModelsTest, CacheWithoutVocabularyDownloadsAgain) {
  placeModels();
  fs::remove(folder / Names::vocabularyFile);
  EXPECT_FALSE(CtcModels::modelsExist(folder));
  const CtcModels models = CtcModels::downloadAndLoad(sources, folder, CtcModelVariant::ctc110m);
  EXPECT_EQ(models.vocabularySize(), 2u);
  EXPECT_TRUE(fs::exists(folder / "tokenizer.json"));
  EXPECT_TRUE(CtcModels::modelsExist(folder));
}

TEST_F(CtcModelsTest, RefusedModelIsRepairedOnce) {
  placeModels();
  runtime.refuseModel(folder / Names::audioEncoderFile);
  try {
    CtcModels::load(folder, CtcModelVariant::ctc110m, sources);
    FAIL() << "loaded a refused model";
  } catch (const std::exception&) {
  }
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kRemote, Names::audioEncoderFile)), 1u);
}

TEST_F(CtcModelsTest, UnavailableRuntimeLeavesTheCacheInPlace) {
  placeModels();
  runtime.setRuntimeUnavailable(true);
  try {
    CtcModels::load(folder, CtcModelVariant::ctc110m, sources);
    FAIL() << "loaded without a runtime";
  } catch (const ModelRuntimeException& error) {
    EXPECT_EQ(error.code(), ModelRuntimeError::runtimeUnavailable);
  }
  EXPECT_TRUE(CtcModels::modelsExist(folder));
  EXPECT_TRUE(hub.requests().empty());
}

TEST_F(CtcModelsTest, ForcedDownloadReplacesTheFolder) {
  placeModels();
  vocalframe::testing::writeWholeFile(folder / "stale.txt", "old");
  EXPECT_EQ(CtcModels::download(sources, folder, false, CtcModelVariant::ctc110m), folder);
  EXPECT_TRUE(hub.requests().empty());
  EXPECT_EQ(CtcModels::download(sources, folder, true, CtcModelVariant::ctc110m), folder);
  EXPECT_FALSE(fs::exists(folder / "stale.txt"));
  EXPECT_EQ(CtcModels::loadVocabulary(folder).size(), 2u);
}

}  // namespace
}  // namespace vocalframe::boosting
