#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "runtime/Cancellation.h"
#include "speech/foundation/DownloadUtilsTestSupport.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "speech/foundation/SystemInfo.h"
#include "speech/testing/Files.h"

namespace vocalframe::foundation {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using vocalframe::testing::contentsOf;
using Answer = vocalframe::testing::FakeModelHub::Answer;

class ModelLoadingTest : public DownloadUtilsTest {
 protected:
  void SetUp() override {
    DownloadUtilsTest::SetUp();
    addParakeet();
    for (const char* name : {"Preprocessor.onnx", "Encoder.onnx", "Decoder.onnx", "JointDecision.onnx"}) {
      runtime.addModel(models / "parakeet-tdt-0.6b-v3-onnx" / name, {{}, {}, [](auto, auto) {}});
    }
  }
  DownloadUtils::LoadedModels load() {
    return downloader().loadModelsWithAutoRecovery(Repo::parakeet, {"Encoder.onnx", "Decoder.onnx"}, models,
                                                   runtime, {});
  }
  FakeModelRuntime runtime;
};

TEST_F(ModelLoadingTest, DownloadsOnceThenLoadsWithoutRequests) {
  // The host line is logged once per process: let this test see it whatever ran before.
  SystemInfoReporter::shared().reset();
  EXPECT_EQ(load().size(), 2u);
  const auto requests = hub.requests().size();
  EXPECT_EQ(load().size(), 2u);
  EXPECT_EQ(hub.requests().size(), requests);
  EXPECT_THAT(log.messages(), Contains("Found parakeet-tdt-0.6b-v3-onnx locally, no download needed"));
  EXPECT_THAT(log.messages(), Contains(HasSubstr("Host environment: ")));
}

// Only the file that did not load is fetched again, and the log says so; a fresh copy
// that does not load either is named with its folder, and nothing else is fetched.
TEST_F(ModelLoadingTest, OnlyTheFileThatDidNotLoadIsReplacedOnce) {
  load();
  const fs::path folder = models / "parakeet-tdt-0.6b-v3-onnx";
  std::ofstream(folder / "my-own-vocabulary.txt") << "placed by hand";
  std::ofstream(folder / "Encoder.onnx", std::ios::trunc) << "the user's own encoder";
  std::ofstream(folder / "Decoder.onnx", std::ios::trunc);  // emptied
  const auto requests = hub.requests().size();
  // Whoever runs the download hears of the file replaced, for a log of its own.
  std::vector<fs::path> replaced;
  auto downloads = downloader();
  downloads.setReplacementListener([&](const fs::path& file) { replaced.push_back(file); });
  EXPECT_EQ(
      downloads
          .loadModelsWithAutoRecovery(Repo::parakeet, {"Encoder.onnx", "Decoder.onnx"}, models, runtime, {})
          .size(),
      2u);
  EXPECT_EQ(replaced, std::vector<fs::path>{folder / "Decoder.onnx"});
  EXPECT_THAT(log.messages(),
              Contains("Load failed with recoverable cache issue: Empty model file: Decoder.onnx"));
  EXPECT_THAT(log.messages(), Contains("Replacing Decoder.onnx in " + folder.string() +
                                       ", which did not load, with a fresh copy from the model hub"));
  EXPECT_EQ(vocalframe::testing::readWholeFile(folder / "Decoder.onnx"), "graph of Decoder.onnx");
  EXPECT_EQ(vocalframe::testing::readWholeFile(folder / "Encoder.onnx"), "the user's own encoder");
  EXPECT_EQ(vocalframe::testing::readWholeFile(folder / "my-own-vocabulary.txt"), "placed by hand");
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kParakeet, "Decoder.onnx")), 2u);
  EXPECT_EQ(hub.requestsTo(hub.fileURL(kParakeet, "Encoder.onnx")), 1u) << "only at the first download";
  EXPECT_EQ(hub.requests().size(), requests + 2) << "one listing and the one file";

  runtime.refuseModel(folder / "Encoder.onnx");
  try {
    load();
    ADD_FAILURE() << "a refused model loaded";
  } catch (const ModelLoadException& error) {
    EXPECT_EQ(error.code(), ModelLoadError::unloadable);
    EXPECT_THAT(error.what(),
                ::testing::StartsWith("Encoder.onnx in " + folder.string() +
                                      " does not load, nor does a fresh copy from the model hub: "));
  }
  EXPECT_EQ(vocalframe::testing::readWholeFile(folder / "Encoder.onnx"), "the user's own encoder")
      << "a copy that did not load either gives the user's file back";
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"Decoder.onnx", "Encoder.onnx", "Encoder.onnx.data",
                                                       "JointDecision.onnx", "Preprocessor.onnx",
                                                       "my-own-vocabulary.txt", "parakeet_vocab.json"}));
}

TEST_F(ModelLoadingTest, AMissingRuntimeNeverDeletesModels) {
  load();
  runtime.setRuntimeUnavailable(true);
  EXPECT_THROW(load(), ModelRuntimeException);
  EXPECT_TRUE(fs::exists(models / "parakeet-tdt-0.6b-v3-onnx/Encoder.onnx"));
  hub.script(hub.listingURL("Wespeaker/wespeaker-voxceleb-resnet34-LM", ""), {Answer::withStatus(404)});
  try {
    downloader().loadModelsWithAutoRecovery(Repo::speakerEmbedding, {"x.onnx"}, models, runtime, {});
    ADD_FAILURE();
  } catch (const ModelLoadException& error) {
    EXPECT_EQ(error.code(), ModelLoadError::downloadFailed);
  }
}

TEST_F(ModelLoadingTest, LoadFailuresThatSayNothingOfTheFileKeepEveryFile) {
  load();
  const fs::path folder = models / "parakeet-tdt-0.6b-v3-onnx";
  std::ofstream(folder / "my-own-vocabulary.txt") << "placed by hand";
  const auto before = contentsOf(folder);
  const auto requests = hub.requests().size();
  struct Case {
    ModelRuntimeError error;
    const char* cause;
  };
  for (const Case& c : {Case{ModelRuntimeError::outOfMemory, "not enough memory"},
                        Case{ModelRuntimeError::unsupportedModel, "operator"},
                        Case{ModelRuntimeError::externalDataMissing, "external weights"},
                        Case{ModelRuntimeError::loadFailed, "failed while loading"}}) {
    runtime.failModel(folder / "Encoder.onnx", c.error);
    try {
      load();
      ADD_FAILURE() << c.cause;
    } catch (const ModelRuntimeException& error) {
      EXPECT_EQ(error.code(), c.error);
      EXPECT_THAT(error.what(), HasSubstr(c.cause));
      EXPECT_THAT(error.what(), HasSubstr("Encoder.onnx"));
    }
    EXPECT_EQ(contentsOf(folder), before) << c.cause;
    EXPECT_EQ(namesIn(models), std::vector<std::string>{"parakeet-tdt-0.6b-v3-onnx"}) << c.cause;
  }
  EXPECT_EQ(hub.requests().size(), requests);
}

TEST_F(ModelLoadingTest, ADamagedFolderIsPutBackWhenTheRegistryCannotBeReached) {
  load();
  const fs::path folder = models / "parakeet-tdt-0.6b-v3-onnx";
  std::ofstream(folder / "my-own-vocabulary.txt") << "placed by hand";
  std::ofstream(folder / "Decoder.onnx", std::ios::trunc) << "trunc";  // cut short
  runtime.refuseModel(folder / "Decoder.onnx");
  const auto before = contentsOf(folder);
  hub.script(hub.listingURL(kParakeet, ""),
             {Answer::dropped(), Answer::dropped(), Answer::dropped(), Answer::dropped()});
  try {
    load();
    ADD_FAILURE() << "a refused model loaded";
  } catch (const ModelLoadException& error) {
    // What was wrong with the model, not the network's error.
    EXPECT_EQ(error.code(), ModelLoadError::compilationFailed);
    EXPECT_THAT(error.what(), HasSubstr("Decoder.onnx"));
  }
  EXPECT_EQ(contentsOf(folder), before);
  EXPECT_EQ(namesIn(models), std::vector<std::string>{"parakeet-tdt-0.6b-v3-onnx"});
}

TEST_F(ModelLoadingTest, ARepairKeepsTheFileAsideUntilTheFreshCopyLoads) {
  load();
  const fs::path folder = models / "parakeet-tdt-0.6b-v3-onnx";
  std::ofstream(folder / "Decoder.onnx.damaged-1") << "left by an older repair";
  std::ofstream(folder / "Decoder.onnx", std::ios::trunc);  // emptied
  const auto before = namesIn(folder);
  EXPECT_EQ(load().size(), 2u);
  EXPECT_EQ(vocalframe::testing::readWholeFile(folder / "Decoder.onnx"), "graph of Decoder.onnx");
  EXPECT_EQ(namesIn(folder).size(), before.size() - 1) << "no copy aside is left";
  EXPECT_FALSE(fs::exists(folder / "Decoder.onnx.damaged-1"));

  // The fresh copy downloads but does not load either: the folder goes back as it was.
  std::ofstream(folder / "my-own-vocabulary.txt") << "placed by hand";
  std::ofstream(folder / "Decoder.onnx", std::ios::trunc);
  runtime.refuseModel(folder / "Decoder.onnx");
  const auto contents = contentsOf(folder);
  try {
    load();
    ADD_FAILURE() << "a refused model loaded";
  } catch (const ModelLoadException& error) {
    EXPECT_EQ(error.code(), ModelLoadError::unloadable);
  }
  EXPECT_EQ(contentsOf(folder), contents);
  EXPECT_EQ(namesIn(models), std::vector<std::string>{"parakeet-tdt-0.6b-v3-onnx"});
}

TEST_F(ModelLoadingTest, ARepairStoppedHalfWayPutsTheFolderBack) {
  load();
  const fs::path folder = models / "parakeet-tdt-0.6b-v3-onnx";
  std::ofstream(folder / "Decoder.onnx", std::ios::trunc);  // emptied
  std::ofstream(folder / "my-own-vocabulary.txt") << "placed by hand";
  const auto before = contentsOf(folder);
  hub.script(hub.fileURL(kParakeet, "Decoder.onnx"), {Answer::withStatus(503)});
  std::stop_source stop;
  DownloadUtils utils(
      hub, [&](auto) { stop.request_stop(); }, stop.get_token());
  EXPECT_THROW(
      utils.loadModelsWithAutoRecovery(Repo::parakeet, {"Encoder.onnx", "Decoder.onnx"}, models, runtime, {}),
      tavrin::runtime::CancellationError);
  EXPECT_EQ(contentsOf(folder), before);
  EXPECT_EQ(namesIn(models), std::vector<std::string>{"parakeet-tdt-0.6b-v3-onnx"});
}

}  // namespace
}  // namespace vocalframe::foundation
