// The voice-cloning encoder fetched from a loopback hub of our own through the app's
// HTTP client: nested folders and an empty file arrive and the folder is renamed
// into place; a file that fails stays staged and the next attempt resumes; a hostile
// listing is refused; the hub token goes on listing requests only.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "foundation/HttpClient.h"
#include "foundation/Json.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "speech/foundation/HttpClientHubTransport.h"
#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/PocketTtsModelStore.h"
#include "speech/testing/FakeSynthesisRepository.h"
#include "testsupport/LoopbackHttpServer.h"

namespace vocalframe::synthesis {
namespace {

namespace fs = std::filesystem;
using tavrin::foundation::Json;
using tavrin::testsupport::LoopbackHttpServer;
using tavrin::testsupport::ScriptedResponse;

const std::string kRepo = "Quietwater/pocket-tts-onnx";

Json file(const std::string& path, std::size_t size) {
  return {{"path", path}, {"type", "file"}, {"size", size}};
}
Json directory(const std::string& path) { return {{"path", path}, {"type", "directory"}}; }

class EncoderDownloadLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(cache);
    testing::writeFakeSynthesisRepository(repository);
    runtime.addModel(repository / "mimi_encoder" / "mimi_encoder.onnx",
                     testing::fakeMimiEncoder(sampleCounts));
    server.route("GET", "/api/models/" + kRepo + "/tree/main/mimi_encoder",
                 ScriptedResponse::ok(Json{file("mimi_encoder/mimi_encoder.onnx", 5),
                                           file("mimi_encoder/empty", 0), directory("mimi_encoder/weights")}
                                          .dump()));
    server.route("GET", "/api/models/" + kRepo + "/tree/main/mimi_encoder/weights",
                 ScriptedResponse::ok(Json{file("mimi_encoder/weights/a b.bin", 7)}.dump()));
    server.route("GET", "/" + kRepo + "/resolve/main/mimi_encoder/mimi_encoder.onnx", [this](const auto&) {
      return graphFails ? ScriptedResponse::withStatus(404) : ScriptedResponse::ok("graph");
    });
    server.route("GET", "/" + kRepo + "/resolve/main/mimi_encoder/weights/a b.bin", [this](const auto&) {
      ++weightRequests;
      return ScriptedResponse::ok("weights");
    });
    ::setenv("MODEL_REGISTRY_URL", server.url("").c_str(), 1);
    ::setenv("HF_TOKEN", "secret", 1);
  }
  void TearDown() override {
    ::unsetenv("MODEL_REGISTRY_URL");
    ::unsetenv("HF_TOKEN");
  }

  const fs::path cache = fs::path(std::getenv("HOME")) / "loopback-cache";
  const fs::path repository = cache / "Models" / "pocket-tts";
  LoopbackHttpServer server;
  tavrin::foundation::HttpClient client;
  foundation::HttpClientHubTransport transport{client};
  foundation::DownloadUtils downloads{transport, [](auto) {}};
  foundation::FakeModelRuntime runtime;
  std::shared_ptr<std::vector<int64_t>> sampleCounts = std::make_shared<std::vector<int64_t>>();
  PocketTtsModelStore store{{runtime, downloads}, cache};
  std::atomic<bool> graphFails{false};
  std::atomic<int> weightRequests{0};
};

TEST_F(EncoderDownloadLoopbackTest, FetchesResumesAndCarriesTheTokenOnListingsOnly) {
  graphFails = true;
  EXPECT_ANY_THROW(store.loadMimiEncoderIfNeeded());
  EXPECT_FALSE(fs::exists(repository / "mimi_encoder"));
  EXPECT_FALSE(store.isMimiEncoderCached());

  graphFails = false;
  store.loadMimiEncoderIfNeeded();
  EXPECT_TRUE(store.isMimiEncoderCached());
  EXPECT_EQ(testing::readWholeFile(repository / "mimi_encoder" / "weights" / "a b.bin"), "weights");
  EXPECT_TRUE(fs::is_regular_file(repository / "mimi_encoder" / "empty"));
  EXPECT_FALSE(fs::exists(repository / ".mimi_encoder.staging"));
  EXPECT_EQ(weightRequests, 1);  // kept from the failed attempt
  EXPECT_EQ(store.encodeVoiceSamples(std::vector<float>(24000)).promptLength, 13);
  for (const auto& request : server.requests()) {
    const bool listing = request.path.starts_with("/api/models/");
    EXPECT_EQ(request.header("Authorization").has_value(), listing) << request.path;
    if (listing) {
      EXPECT_EQ(request.header("Authorization"), "Bearer secret");
    }
  }
}

TEST_F(EncoderDownloadLoopbackTest, HostileListingsAreRefused) {
  struct Case {
    std::string name;
    Json listing;
  };
  const Case cases[] = {
      {"parent segment", Json{file("mimi_encoder/../../../escape", 3)}},
      {"absolute path", Json{file("mimi_encoder//etc/passwd", 3)}},
      {"deep chain", Json{directory("mimi_encoder/d")}},
  };
  std::string deep = "mimi_encoder/d";
  for (int depth = 0; depth < 40; ++depth) {
    server.route("GET", "/api/models/" + kRepo + "/tree/main/" + deep,
                 ScriptedResponse::ok(Json{directory(deep + "/d")}.dump()));
    deep += "/d";
  }
  for (const Case& c : cases) {
    server.route("GET", "/api/models/" + kRepo + "/tree/main/mimi_encoder",
                 ScriptedResponse::ok(c.listing.dump()));
    EXPECT_ANY_THROW(store.loadMimiEncoderIfNeeded()) << c.name;
    EXPECT_FALSE(fs::exists(repository / "mimi_encoder")) << c.name;
    EXPECT_FALSE(fs::exists(cache / "escape")) << c.name;
  }
  server.route("GET", "/api/models/" + kRepo + "/tree/main/mimi_encoder",
               ScriptedResponse::ok(Json{directory("mimi_encoder"), file("constants_bin/x", 1)}.dump()));
  try {
    store.loadMimiEncoderIfNeeded();
    ADD_FAILURE() << "an empty listing was accepted";
  } catch (const PocketTTSException& error) {
    EXPECT_EQ(error.code(), PocketTTSError::downloadFailed);
  }
}

}  // namespace
}  // namespace vocalframe::synthesis
