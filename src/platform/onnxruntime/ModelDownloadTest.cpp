// A model repository served by a loopback server of our own, reached through the
// app's HTTP client with MODEL_REGISTRY_URL, downloaded, loaded by ONNX Runtime
// and run; a model file damaged on disk is repaired by one fresh download.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stop_token>
#include <thread>

#include "foundation/HttpClient.h"
#include "foundation/Json.h"
#include "foundation/Sha256.h"
#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinyOnnxModels.h"
#include "runtime/Cancellation.h"
#include "speech/foundation/ANEOptimizer.h"
#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/HttpClientHubTransport.h"
#include "speech/foundation/ModelNames.h"
#include "speech/testing/Files.h"
#include "testsupport/LoopbackHttpServer.h"

namespace vocalframe::platform::testing {
namespace {

using tavrin::testsupport::LoopbackHttpServer;
using tavrin::testsupport::ScriptedResponse;
namespace fs = std::filesystem;

// A repository of one graph, as the speaker embedding's is.
const std::string kRepo = "Wespeaker/wespeaker-voxceleb-resnet34-LM";
const std::string kModel = foundation::ModelNames::Diarizer::embeddingFile;

class ModelDownloadTest : public OnnxRuntimeTest {
 protected:
  void SetUp() override {
    OnnxRuntimeTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    writeMatMulSoftmax(folder / "model.onnx");
    model = vocalframe::testing::readWholeFile(folder / "model.onnx");
    const tavrin::foundation::Json listing = {
        {{"path", kModel},
         {"type", "file"},
         {"size", model.size()},
         {"lfs", {{"oid", tavrin::foundation::sha256Hex(model)}, {"size", model.size()}}}},
        {{"path", "config.json"}, {"type", "file"}, {"size", 2}},
        {{"path", "notes.md"}, {"type", "file"}, {"size", 5}},
    };
    server.route("GET", "/api/models/" + kRepo + "/tree/main", ScriptedResponse::ok(listing.dump()));
    // The model answers 503 once, then the file.
    server.route("GET", "/" + kRepo + "/resolve/main/" + kModel, [this](const auto&) {
      if (modelRequests++ == 0) return ScriptedResponse::withStatus(503);
      return laterAnswer ? laterAnswer() : ScriptedResponse::ok(model);
    });
    server.route("GET", "/" + kRepo + "/resolve/main/config.json", ScriptedResponse::ok("{}"));
    ::setenv("MODEL_REGISTRY_URL", server.url("").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("MODEL_REGISTRY_URL"); }

  foundation::DownloadUtils::LoadedModels load() {
    return downloader.loadModelsWithAutoRecovery(foundation::Repo::speakerEmbedding, {kModel},
                                                 folder / "Models", *runtime, {});
  }

  LoopbackHttpServer server;
  tavrin::foundation::HttpClient client;
  foundation::HttpClientHubTransport transport{client};
  std::vector<double> waits;
  foundation::DownloadUtils downloader{transport, [this](auto wait) { waits.push_back(wait.count()); }};
  std::string model;
  std::atomic<int> modelRequests{0};
  // What the model's URL answers after its first 503.
  std::function<ScriptedResponse()> laterAnswer;
};

using vocalframe::testing::contentsOf;

// Starts `download` on its own thread, stops it once the model's URL has been
// asked `requests` times and `settle` has passed, and gives the time from the
// stop to the download's end.
std::chrono::milliseconds stopAndTime(const std::atomic<int>& modelRequests, int requests,
                                      std::chrono::milliseconds settle,
                                      const std::function<void(std::stop_token)>& download) {
  std::stop_source stop;
  std::atomic<bool> cancelled{false};
  std::chrono::steady_clock::time_point stoppedAt;
  std::thread worker([&] {
    try {
      download(stop.get_token());
    } catch (const tavrin::runtime::CancellationError&) {
      cancelled = true;
    }
  });
  while (modelRequests.load() < requests) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(settle);
  stoppedAt = std::chrono::steady_clock::now();
  stop.request_stop();
  worker.join();
  EXPECT_TRUE(cancelled.load()) << "the download did not end with a cancellation";
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stoppedAt);
}

TEST_F(ModelDownloadTest, DownloadsLoadsAndRunsAServedModel) {
  auto models = load();
  ASSERT_EQ(models.count(kModel), 1u);
  EXPECT_EQ(waits, std::vector<double>{1.0});
  const fs::path stored = folder / "Models/wespeaker-voxceleb-resnet34-LM" / kModel;
  EXPECT_EQ(vocalframe::testing::readWholeFile(stored), model);
  EXPECT_FALSE(fs::exists(folder / "Models/wespeaker-voxceleb-resnet34-LM/notes.md"));

  // The downloaded graph runs: softmax of (1, 2, 3).
  auto x = foundation::ANEOptimizer::createAlignedArray({1, 2}, foundation::MultiArrayDataType::float32);
  x.data<float>()[0] = 1.0f;
  x.data<float>()[1] = 2.0f;
  auto y = foundation::ANEOptimizer::createAlignedArray({1, 3}, foundation::MultiArrayDataType::float32);
  foundation::PredictionOptions options;
  options.outputBackings.emplace("y", y);
  models.at(kModel)->prediction(foundation::ZeroCopyFeatureProvider({{"x", x}}), options);
  EXPECT_NEAR(y.data<float>()[2], 0.665241f, 1e-5f);

  // Same size, other bytes: the runtime refuses the file, the cache is fetched afresh.
  std::ofstream(stored, std::ios::binary | std::ios::trunc) << std::string(model.size(), 'x');
  EXPECT_EQ(load().size(), 1u);
  EXPECT_EQ(vocalframe::testing::readWholeFile(stored), model);
  EXPECT_EQ(modelRequests.load(), 3);
}

TEST_F(ModelDownloadTest, ABodyLongerThanListedIsNeverMovedIntoPlace) {
  model += "trailing bytes the listing never promised";
  try {
    load();
    ADD_FAILURE() << "an oversized model was accepted";
  } catch (const foundation::ModelLoadException& error) {
    EXPECT_EQ(error.code(), foundation::ModelLoadError::downloadFailed);
    EXPECT_THAT(error.what(), ::testing::HasSubstr("Incomplete download of " + kModel));
  }
  // The first answer is the 503, then three oversized bodies: four attempts in all.
  EXPECT_EQ(waits, (std::vector<double>{1.0, 2.0, 4.0}));
  EXPECT_FALSE(fs::exists(folder / "Models/wespeaker-voxceleb-resnet34-LM" / kModel));
  // Bytes that cannot belong to the model are not kept for a resume either.
  EXPECT_FALSE(fs::exists(folder / "Models/wespeaker-voxceleb-resnet34-LM/.partial" / (kModel + ".part")));
  for (const auto& entry : fs::directory_iterator(folder / "Models/wespeaker-voxceleb-resnet34-LM")) {
    EXPECT_EQ(entry.path().filename(), ".partial") << entry.path();
  }
}

TEST_F(ModelDownloadTest, AModelTheRuntimeLacksAnOperatorForKeepsEveryFile) {
  const fs::path stored = folder / "Models/wespeaker-voxceleb-resnet34-LM";
  fs::create_directories(stored);
  writeUnknownOperator(stored / kModel);
  std::ofstream(stored / "my-own-notes.txt") << "placed by hand";
  const auto before = contentsOf(stored);
  try {
    load();
    ADD_FAILURE() << "a model with an unknown operator loaded";
  } catch (const foundation::ModelRuntimeException& error) {
    EXPECT_EQ(error.code(), foundation::ModelRuntimeError::unsupportedModel);
    EXPECT_THAT(error.what(), ::testing::HasSubstr(kModel));
    EXPECT_THAT(error.what(), ::testing::HasSubstr("Frobnicate"));
  }
  EXPECT_EQ(contentsOf(stored), before);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ModelDownloadTest, ATruncatedModelIsPutBackWhenTheRegistryCannotBeReached) {
  const fs::path stored = folder / "Models/wespeaker-voxceleb-resnet34-LM";
  fs::create_directories(stored);
  std::ofstream(stored / kModel, std::ios::binary) << model.substr(0, model.size() / 2);
  std::ofstream(stored / "my-own-notes.txt") << "placed by hand";
  const auto before = contentsOf(stored);
  // Nothing listens on the discard port: every attempt fails to connect.
  ::setenv("MODEL_REGISTRY_URL", "http://127.0.0.1:9", 1);
  try {
    load();
    ADD_FAILURE() << "a truncated model loaded";
  } catch (const foundation::ModelLoadException& error) {
    EXPECT_EQ(error.code(), foundation::ModelLoadError::compilationFailed);
    EXPECT_THAT(error.what(), ::testing::HasSubstr(kModel));
  }
  EXPECT_EQ(contentsOf(stored), before);

  // With the registry back, the repair fetches the model and the copy aside goes.
  ::setenv("MODEL_REGISTRY_URL", server.url("").c_str(), 1);
  EXPECT_EQ(load().size(), 1u);
  EXPECT_EQ(vocalframe::testing::readWholeFile(stored / kModel), model);
  for (const auto& entry : fs::directory_iterator(folder / "Models"))
    EXPECT_EQ(entry.path().filename(), "wespeaker-voxceleb-resnet34-LM");
}

TEST_F(ModelDownloadTest, AStopEndsTheBackOffWaitAndTheTransferAtOnce) {
  const fs::path stored = folder / "Models/wespeaker-voxceleb-resnet34-LM";
  struct Case {
    const char* what;
    int requests;  // the model's requests before the stop
    std::function<ScriptedResponse()> laterAnswer;
  };
  const Case cases[] = {
      // The first answer is a 503: the stop comes during the 1 s wait that follows.
      {"during the back-off", 1, [] { return ScriptedResponse::withStatus(503); }},
      // The second request gets a head and a first piece, then nothing more.
      {"during the transfer", 2,
       [this] { return ScriptedResponse::ok().streamed({model.substr(0, 10)}).stalled(); }},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder / "Models");
    modelRequests = 0;
    laterAnswer = c.laterAnswer;
    const auto elapsed =
        stopAndTime(modelRequests, c.requests, std::chrono::milliseconds(200), [&](std::stop_token stop) {
          foundation::DownloadUtils(transport, stop)
              .downloadRepo(foundation::Repo::speakerEmbedding, folder / "Models");
        });
    EXPECT_LT(elapsed, std::chrono::milliseconds(1000)) << c.what;
    EXPECT_FALSE(fs::exists(stored / kModel)) << c.what;
    // What arrived waits in the download's own folder for the next attempt to go on from.
    for (const auto& entry : fs::directory_iterator(stored)) {
      EXPECT_EQ(entry.path().filename(), ".partial") << c.what << ": " << entry.path();
    }
  }
}

}  // namespace
}  // namespace vocalframe::platform::testing
