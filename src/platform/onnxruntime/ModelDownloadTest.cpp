// A model repository served by a loopback server of our own, reached through the
// app's HTTP client with MODEL_REGISTRY_URL, downloaded, loaded by ONNX Runtime
// and run; a model file damaged on disk is repaired by one fresh download.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "foundation/HttpClient.h"
#include "foundation/Json.h"
#include "foundation/Sha256.h"
#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinyOnnxModels.h"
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

const std::string kRepo = "Quietwater/silero-vad-onnx";
const std::string kModel = foundation::ModelNames::VAD::sileroVadFile;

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
      return modelRequests++ == 0 ? ScriptedResponse::withStatus(503) : ScriptedResponse::ok(model);
    });
    server.route("GET", "/" + kRepo + "/resolve/main/config.json", ScriptedResponse::ok("{}"));
    ::setenv("MODEL_REGISTRY_URL", server.url("").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("MODEL_REGISTRY_URL"); }

  foundation::DownloadUtils::LoadedModels load() {
    return downloader.loadModelsWithAutoRecovery(foundation::Repo::vad, {kModel}, folder / "Models", *runtime,
                                                 {});
  }

  LoopbackHttpServer server;
  tavrin::foundation::HttpClient client;
  foundation::HttpClientHubTransport transport{client};
  std::vector<double> waits;
  foundation::DownloadUtils downloader{transport, [this](auto wait) { waits.push_back(wait.count()); }};
  std::string model;
  std::atomic<int> modelRequests{0};
};

TEST_F(ModelDownloadTest, DownloadsLoadsAndRunsAServedModel) {
  auto models = load();
  ASSERT_EQ(models.count(kModel), 1u);
  EXPECT_EQ(waits, std::vector<double>{1.0});
  const fs::path stored = folder / "Models/silero-vad-onnx" / kModel;
  EXPECT_EQ(vocalframe::testing::readWholeFile(stored), model);
  EXPECT_FALSE(fs::exists(folder / "Models/silero-vad-onnx/notes.md"));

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
  EXPECT_FALSE(fs::exists(folder / "Models/silero-vad-onnx" / kModel));
  for (const auto& entry : fs::directory_iterator(folder / "Models/silero-vad-onnx")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
}

}  // namespace
}  // namespace vocalframe::platform::testing
