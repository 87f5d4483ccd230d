#include "speech/asr/AsrModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "speech/foundation/FakeModelRuntime.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/ModelRegistry.h"
#include "speech/foundation/UsableCores.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/SpeechLogCapture.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::asr {
namespace {

namespace fs = std::filesystem;
using foundation::ComputeUnits;
using foundation::FakeModelRuntime;
using foundation::ModelRuntimeError;
using foundation::ModelRuntimeException;
namespace Names = foundation::ModelNames::ASR;

constexpr const char* kRemote = "istupakov/parakeet-tdt-0.6b-v3-onnx";

void writeFile(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

class AsrModelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::ModelRegistry::setBaseURLOverride("http://hub.test");
    root = tavrin::testsupport::processSandbox() /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root);
    directory = root / AsrModels::folderName(AsrModelVersion::v3);
    for (const char* file :
         {Names::preprocessorFile, Names::encoderFile, Names::decoderFile, Names::jointFile}) {
      runtime.addModel(directory / file, {{}, {}, [](auto, auto) {}});
      hub.addFile(kRemote, file, "graph");
    }
    hub.addFile(kRemote, Names::vocabularyFile, R"({"0":"a","1":"b"})");
  }
  void TearDown() override { foundation::ModelRegistry::setBaseURLOverride(std::nullopt); }

  // The remote repository as it is published: the exporter's files in both
  // precisions beside the split ones of the fixture.
  void servePublished() {
    namespace Published = Names::Published;
    for (const char* file : {Published::frontEndFile, Published::encoderFile, Published::encoderInt8File,
                             Published::decoderJointFile, Published::decoderJointInt8File}) {
      hub.addFile(kRemote, file, "graph");
      runtime.addModel(directory / file, {{}, {}, [](auto, auto) {}});
    }
    hub.addFile(kRemote, Published::vocabularyFile, "a 0\nb 1\n<blk> 2\n");
    hub.addFile(kRemote, Published::configFile, R"({"model_type": "nemo-conformer-tdt"})");
  }

  void placeModels() {
    for (const char* file :
         {Names::preprocessorFile, Names::encoderFile, Names::decoderFile, Names::jointFile}) {
      writeFile(directory / file, "graph");
    }
    writeFile(directory / Names::vocabularyFile, R"({"0":"a","1":"b","2":"c"})");
  }

  fs::path root;
  fs::path directory;
  FakeModelRuntime runtime;
  testing::FakeModelHub hub;
  foundation::DownloadUtils downloads{hub, [](auto) {}};
  AsrModelSources sources{runtime, downloads};
};

TEST_F(AsrModelsTest, LoadsEveryModelAndTheVocabularyFromTheVersionFolder) {
  placeModels();
  const auto models = AsrModels::load(directory, sources);
  EXPECT_TRUE(models.preprocessor && models.encoder && models.decoder && models.joint);
  EXPECT_EQ(models.vocabulary.size(), 3u);
  EXPECT_EQ(models.version, AsrModelVersion::v3);
  EXPECT_EQ(models.configuration, AsrModels::defaultConfiguration());
  EXPECT_TRUE(hub.requests().empty());
}

TEST_F(AsrModelsTest, ComputeUnitsGiveTheEncoderTheUsableCoresAndThePublishedDecoderJointTwo) {
  namespace Published = Names::Published;
  const int cores = std::clamp(foundation::usableCores().count, 1, 8);
  const fs::path published = root / AsrModels::folderName(AsrModelVersion::v2);
  for (const char* file : {Published::frontEndFile, Published::encoderFile, Published::decoderJointFile,
                           Published::vocabularyFile}) {
    writeFile(published / file, std::string(file) == Published::vocabularyFile ? "a 0\n<blk> 1\n" : "graph");
    runtime.addModel(published / file, {{}, {}, [](auto, auto) {}});
  }
  struct Case {
    foundation::ComputeUnits units;
    int encoderThreads;
    int decoderJointThreads;
  };
  const auto usable = foundation::usableCores();
  const std::string threadsLine = "Encoder threads: " + std::to_string(cores) + " (" +
                                  std::to_string(usable.count) + " usable cores, from the " +
                                  foundation::coreLimitName(usable.limit) + ")";
  testing::SpeechLogCapture log;
  for (const Case& c : {Case{foundation::ComputeUnits::cpuOnly, 1, 1},
                        Case{foundation::ComputeUnits::cpuAndGPU, cores, std::min(cores, 2)},
                        Case{foundation::ComputeUnits::all, cores, std::min(cores, 2)},
                        Case{foundation::ComputeUnits::cpuAndNeuralEngine, cores, std::min(cores, 2)}}) {
    placeModels();
    AsrModels::load(directory, sources, ModelConfiguration{c.units, true});
    const std::string units = computeUnitsName(c.units);
    EXPECT_EQ(runtime.optionsUsedFor(directory / Names::encoderFile)->intraOpThreads, c.encoderThreads)
        << units;
    for (const char* file : {Names::preprocessorFile, Names::decoderFile, Names::jointFile})
      EXPECT_EQ(runtime.optionsUsedFor(directory / file)->intraOpThreads, 1) << units << " " << file;

    AsrModels::load(published, sources, ModelConfiguration{c.units, true}, AsrModelVersion::v2);
    EXPECT_EQ(runtime.optionsUsedFor(published / Published::encoderFile)->intraOpThreads, c.encoderThreads)
        << units;
    EXPECT_EQ(runtime.optionsUsedFor(published / Published::decoderJointFile)->intraOpThreads,
              c.decoderJointThreads)
        << units;
    EXPECT_EQ(runtime.optionsUsedFor(published / Published::frontEndFile)->intraOpThreads, 1) << units;
    // Each load that sizes the encoder by the cores says so once.
    const auto messages = log.sink.messages();
    const bool sized = c.units != foundation::ComputeUnits::cpuOnly;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), threadsLine), sized ? 2 : 0) << units;
    log.sink.clear();
  }
  // The rule for CI picks the CPU alone, so its encoder keeps one thread.
  const auto ci =
      AsrModels::optimizedConfiguration(true, [](const char*) { return std::optional<std::string>("1"); });
  EXPECT_EQ(ci.computeUnits, foundation::ComputeUnits::cpuOnly);
}

TEST_F(AsrModelsTest, DamagedModelIsRepairedOnceByFetchingThatFileAlone) {
  placeModels();
  writeFile(directory / Names::encoderFile, "");  // what an interrupted copy leaves
  const auto models = AsrModels::load(directory, sources);
  EXPECT_TRUE(models.encoder);
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kRemote, Names::encoderFile)), 1u);
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kRemote, Names::vocabularyFile)), 0u);
  EXPECT_EQ(models.vocabulary.size(), 3u);  // the vocabulary placed by hand is kept
}

TEST_F(AsrModelsTest, MissingRuntimeIsALoadErrorThatKeepsTheModels) {
  placeModels();
  runtime.setRuntimeUnavailable(true);
  try {
    AsrModels::load(directory, sources);
    FAIL() << "expected an error";
  } catch (const ModelRuntimeException& error) {
    EXPECT_EQ(error.code(), ModelRuntimeError::runtimeUnavailable);
  }
  EXPECT_TRUE(AsrModels::modelsExist(directory, AsrModelVersion::v3));
  EXPECT_TRUE(hub.requests().empty());
}

TEST_F(AsrModelsTest, FolderWithoutVocabularyIsIncompleteAndFailsToLoad) {
  placeModels();
  fs::remove(directory / Names::vocabularyFile);
  EXPECT_FALSE(AsrModels::modelsExist(directory, AsrModelVersion::v3));
  try {
    AsrModels::load(directory, sources);
    FAIL() << "expected an error";
  } catch (const AsrModelsException& error) {
    EXPECT_EQ(error.code(), AsrModelsError::modelNotFound);
    EXPECT_EQ(std::string(error.what()), "ASR model 'parakeet_vocab.json' not found at: " +
                                             (directory / Names::vocabularyFile).string());
  }
}

TEST_F(AsrModelsTest, ForcedDownloadRemovesACompleteFolderAndFetchesAgain) {
  servePublished();
  placeModels();
  writeFile(directory / "stale.txt", "x");
  EXPECT_EQ(AsrModels::download(sources, directory, false, AsrModelVersion::v3), directory);
  EXPECT_TRUE(hub.requests().empty());
  AsrModels::download(sources, directory, true, AsrModelVersion::v3);
  EXPECT_FALSE(fs::exists(directory / "stale.txt"));
  EXPECT_TRUE(AsrModels::modelsExist(directory, AsrModelVersion::v3));
}

TEST_F(AsrModelsTest, VocabularyKeysAreDecimalIdsAndOtherShapesGiveNothing) {
  struct Case {
    const char* json;
    std::map<int, std::string> expected;
  };
  const Case cases[] = {
      {R"({"0":"a","1":"b","+2":"c","x":"d","-3":"e","+-4":"f"})", {{0, "a"}, {1, "b"}, {2, "c"}, {-3, "e"}}},
      {R"(["a","b"])", {}},
      {R"({"0":"a","1":7})", {}}};
  for (const auto& c : cases) {
    writeFile(directory / Names::vocabularyFile, c.json);
    EXPECT_EQ(AsrModels::loadVocabulary(directory, AsrModelVersion::v3), c.expected) << c.json;
  }
  writeFile(directory / Names::vocabularyFile, "{not json");
  try {
    AsrModels::loadVocabulary(directory, AsrModelVersion::v3);
    FAIL() << "expected an error";
  } catch (const AsrModelsException& error) {
    EXPECT_STREQ(error.what(), "Failed to load ASR models: Vocabulary parsing failed");
  }
}

TEST_F(AsrModelsTest, DirectoryConventionReadsTheVersionsSiblingFolder) {
  placeModels();
  EXPECT_TRUE(AsrModels::modelsExist(root / "elsewhere"));
  EXPECT_EQ(AsrModels::detectVersion("/data/PARAKEET-TDT-0.6B-V2-ONNX/x"), AsrModelVersion::v2);
  EXPECT_EQ(AsrModels::detectVersion("/data/other"), std::nullopt);
  EXPECT_FALSE(AsrModels::modelsExist(root / "parakeet-tdt-0.6b-v2-onnx"));
}

TEST_F(AsrModelsTest, ValidationOpensEveryModelOfTheDefaultFolder) {
  const fs::path folder = AsrModels::defaultCacheDirectory(AsrModelVersion::v3);
  fs::remove_all(folder);
  EXPECT_FALSE(AsrModels::isModelValid(AsrModelVersion::v3, runtime));
  for (const char* file :
       {Names::preprocessorFile, Names::encoderFile, Names::decoderFile, Names::jointFile}) {
    writeFile(folder / file, "graph");
    runtime.addModel(folder / file, {{}, {}, [](auto, auto) {}});
  }
  writeFile(folder / Names::vocabularyFile, "{}");
  EXPECT_TRUE(AsrModels::isModelValid(AsrModelVersion::v3, runtime));
  runtime.refuseModel(folder / Names::decoderFile);
  EXPECT_FALSE(AsrModels::isModelValid(AsrModelVersion::v3, runtime));
  fs::remove_all(folder);
}

namespace Published = Names::Published;

void placePublished(const fs::path& folder, std::initializer_list<const char*> files) {
  for (const char* file : files) {
    writeFile(folder / file, std::string(file) == Published::vocabularyFile ? "a 0\n<blk> 1\n" : "graph");
  }
}

TEST_F(AsrModelsTest, PublishedFolderIsRecognisedByItsFilesInEitherPrecision) {
  const struct Case {
    const char* name;
    std::vector<const char*> files;
    bool complete;
    AsrModelLayout layout;
  } cases[] = {
      {"float",
       {Published::frontEndFile, Published::encoderFile, Published::decoderJointFile,
        Published::vocabularyFile},
       true,
       AsrModelLayout::published},
      {"int8",
       {Published::frontEndFile, Published::encoderInt8File, Published::decoderJointInt8File,
        Published::vocabularyFile},
       true,
       AsrModelLayout::published},
      {"no vocabulary",
       {Published::frontEndFile, Published::encoderFile, Published::decoderJointFile},
       false,
       AsrModelLayout::published},
      {"int8 encoder, float decoder and joint",
       {Published::frontEndFile, Published::encoderInt8File, Published::decoderJointFile,
        Published::vocabularyFile},
       false,
       AsrModelLayout::published},
      {"only a configuration", {Published::configFile}, false, AsrModelLayout::published},
      {"nothing: what a download fetches", {}, false, AsrModelLayout::published},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(directory);
    fs::create_directories(directory);
    for (const char* file : c.files) placePublished(directory, {file});
    EXPECT_EQ(AsrModels::modelsExist(directory, AsrModelVersion::v3), c.complete);
    EXPECT_EQ(AsrModels::detectLayout(directory), c.layout);
  }
  placeModels();
  EXPECT_EQ(AsrModels::detectLayout(directory), AsrModelLayout::split);
}

TEST_F(AsrModelsTest, DamagedPublishedModelIsRepairedOnceWithItsOwnFiles) {
  const std::initializer_list<const char*> files = {Published::frontEndFile, Published::encoderInt8File,
                                                    Published::decoderJointInt8File,
                                                    Published::vocabularyFile};
  placePublished(directory, files);
  writeFile(directory / Published::encoderInt8File, "");  // what an interrupted copy leaves
  for (const char* file : files) {
    hub.addFile(kRemote, file,
                std::string(file) == Published::vocabularyFile ? "a 0\nb 1\n<blk> 2\n" : "graph");
    runtime.addModel(directory / file, {{}, {}, [](auto, auto) {}});
  }
  const auto models = AsrModels::load(directory, sources);
  EXPECT_EQ(models.layout, AsrModelLayout::published);
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kRemote, Published::encoderInt8File)), 1u);
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kRemote, Names::encoderFile)), 0u);
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kRemote, Published::vocabularyFile)), 0u);
  EXPECT_EQ(models.blankId, 1);  // the vocabulary placed by hand is kept
}

TEST_F(AsrModelsTest, AnEmptyFolderReceivesThePublishedInt8Files) {
  servePublished();
  const struct Case {
    const char* name;
    std::function<void()> fetch;
  } cases[] = {
      {"download", [&] { AsrModels::download(sources, directory, false, AsrModelVersion::v3); }},
      {"download and load", [&] { AsrModels::downloadAndLoad(sources, directory); }},
      {"load", [&] { AsrModels::load(directory, sources); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    c.fetch();
    for (const char* file :
         {Published::frontEndFile, Published::encoderInt8File, Published::decoderJointInt8File,
          Published::vocabularyFile, Published::configFile}) {
      EXPECT_TRUE(fs::exists(directory / file)) << file;
    }
    // (Every .json comes along, as the downloader fetches them all.)
    for (const char* file : {Published::encoderFile, Published::decoderJointFile, Names::encoderFile}) {
      EXPECT_FALSE(fs::exists(directory / file)) << file;
      EXPECT_EQ(hub.requestsTo(hub.fileURL(kRemote, file)), 0u) << file;
    }
    EXPECT_TRUE(AsrModels::modelsExist(directory, AsrModelVersion::v3));
    EXPECT_EQ(AsrModels::detectLayout(directory), AsrModelLayout::published);
  }
  EXPECT_EQ(AsrModels::load(directory, sources).blankId, 2);
}

TEST_F(AsrModelsTest, ValidationOpensEveryPublishedModel) {
  const fs::path folder = AsrModels::defaultCacheDirectory(AsrModelVersion::v2);
  fs::remove_all(folder);
  placePublished(folder, {Published::frontEndFile, Published::encoderFile, Published::decoderJointFile,
                          Published::vocabularyFile});
  for (const char* file : {Published::frontEndFile, Published::encoderFile, Published::decoderJointFile})
    runtime.addModel(folder / file, {{}, {}, [](auto, auto) {}});
  EXPECT_TRUE(AsrModels::isModelValid(AsrModelVersion::v2, runtime));
  runtime.refuseModel(folder / Published::decoderJointFile);
  EXPECT_FALSE(AsrModels::isModelValid(AsrModelVersion::v2, runtime));
  fs::remove_all(folder);
}

TEST(AsrModelsConfigurationTest, CiEnvironmentMeansCpuOnly) {
  const auto none = [](const char*) { return std::optional<std::string>(); };
  const auto ci = [](const char* name) {
    return std::string(name) == "CI" ? std::optional<std::string>("") : std::nullopt;
  };
  for (bool float16 : {false, true}) {
    EXPECT_EQ(AsrModels::optimizedConfiguration(float16, ci).computeUnits, ComputeUnits::cpuOnly);
    EXPECT_EQ(AsrModels::optimizedConfiguration(float16, none).computeUnits,
              ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(AsrModels::optimizedConfiguration(float16, none).allowLowPrecisionAccumulationOnGPU, float16);
  }
  EXPECT_EQ(computeUnitsName(static_cast<ComputeUnits>(7)), "unknown(7)");
  EXPECT_EQ(computeUnitsName(ComputeUnits::cpuOnly), "cpuOnly");
}

TEST(AsrModelsConfigurationTest, ErrorTexts) {
  EXPECT_STREQ(AsrModelsException::downloadFailed("offline").what(),
               "Failed to download ASR models: offline");
  EXPECT_STREQ(AsrModelsException::modelCompilationFailed("bad").what(),
               "Could not load the ASR models: bad. Try deleting the models and re-downloading.");
}

}  // namespace
}  // namespace vocalframe::asr
