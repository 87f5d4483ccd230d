// The local formatter whole: the coordinator with the real asset manager (a model host on
// loopback) and the real server manager (the stand-in server), through setup, update,
// rollback, an interrupted setup and one dictation formatted on the local road.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "formatting/FormattingTestSupport.h"
#include "formatting/local/LocalFormatterTestFiles.h"
#include "formatting/local/ManagedLocalCoordinator.h"
#include "formatting/local/ManagedLocalLLMDaemon.h"
#include "formatting/local/ManagedLocalLayout.h"
#include "formatting/local/WendleLocalAssetManager.h"
#include "foundation/ChildProcess.h"
#include "foundation/InMemoryCredentialStore.h"
#include "runtime/ThreadPool.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::formatting {
namespace {

namespace fs = std::filesystem;
namespace layout = managed_local_layout;
using namespace std::chrono_literals;
using cleanup::LLMProvider;
using testfiles::writeFile;
using testsupport::LoopbackHttpServer;
using testsupport::runTask;
using testsupport::ScriptedResponse;
using Lifecycle = ManagedLocalLifecycleState;
using Loop = runtime::EventLoop;
using Handle = runtime::TaskHandle<>;

std::string sha256sum(std::string_view bytes) {
  const fs::path file = fs::temp_directory_path() / ("e2e-digest-" + std::to_string(::getpid()));
  writeFile(file, bytes);
  const auto outcome = foundation::runAndCollect("/usr/bin/sha256sum", {file.string()});
  fs::remove(file);
  return outcome.output.substr(0, 64);
}

// A model file that is the stand-in server's script, padded to a few kilobytes.
std::string modelWithScript(std::string_view script) {
  std::string model(script);
  model.insert(model.size() - 1, std::string(3000, ' '));
  return model;
}

class ManagedLocalEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(layout::formatterRoot());
    fs::remove_all(layout::runtimeFolder());
    ::setenv("TAVRIN_LLAMA_SERVER_PATH", TAVRIN_LOCAL_MODEL_STUB, 1);
  }
  void TearDown() override {
    runTask<bool>([&](Loop&, Handle&) { return daemon.stop(std::nullopt); });
  }

  // Publishes `version` as the manifest's recommendation, its model holding `script`.
  void publish(const std::string& version, std::string_view script = "{}") {
    const std::string model = modelWithScript(script);
    host.route("GET", "/models/" + version + "/model.gguf", ScriptedResponse::ok(model));
    host.route("GET", "/manifest.json",
               ScriptedResponse::ok(
                   R"({"recommended":{"assetVersion":")" + version + R"(","displayVersion":")" + version +
                   R"(","downloadURL":")" + host.url("/models/" + version + "/model.gguf") +
                   R"(","sha256":")" + sha256sum(model) + R"(","bytes":)" + std::to_string(model.size()) +
                   R"(,"compatibleAppVersionRange":{"minimumVersion":"0.0.1"},"createdAt":1}})"));
  }

  bool setup() {
    return runTask<bool>([&](Loop&, Handle&) { return coordinator.runSetup("wendle_local_setup"); });
  }
  ManagedLocalRuntimeConfig config() { return store.managedLocalRuntimeConfig(); }

  static ManagedLocalDaemonOptions daemonOptions() {
    ManagedLocalDaemonOptions options;
    options.managedPortBase = testfiles::freePortBase();
    options.healthDeadline = 10s;
    options.installPrefix = "/nonexistent-prefix";
    return options;
  }

  LoopbackHttpServer host;
  runtime::ThreadPool pool{2};
  foundation::HttpClient session;
  foundation::InMemoryUserDefaults defaults;
  foundation::InMemoryCredentialStore credentials;
  foundation::CapturingLogSink journal;
  LLMProviderStore store{{testsupport::threadEventLoop(), defaults, credentials}};
  WendleLocalAssetManager assets{pool, session};
  ManagedLocalLLMDaemon daemon{pool, session, daemonOptions()};
  ManagedLocalCoordinator coordinator{{store, assets, daemon, testsupport::threadEventLoop(),
                                       LocalModelFileSystem::system(), journal, [this](std::string_view) {
                                         auto profile = ManagedLocalModelProfile::defaultProfile();
                                         profile.manifestURLString = host.url("/manifest.json");
                                         profile.bytes = 4096;
                                         return profile;
                                       }}};
};

TEST_F(ManagedLocalEndToEndTest, SetsUpFormatsUpdatesAndRollsBack) {
  publish("v1");
  ASSERT_TRUE(setup()) << config().lastLaunchError.value_or("");
  EXPECT_EQ(coordinator.lifecycleState(), Lifecycle::readyCold);
  EXPECT_EQ(config().activeAssetVersion, "v1");
  EXPECT_EQ(config().installState.phase, WendleLocalInstallPhase::ready);

  store.setActiveProvider(LLMProvider::managedLocal);
  const auto formatting = runTask<std::optional<LLMPostProcessor::Config>>(
      [&](Loop&, Handle&) { return coordinator.formattingConfig(true, 10); });
  ASSERT_TRUE(formatting);
  EXPECT_EQ(formatting->baseURL, config().baseURLString());
  testing::ProcessorFixture processor;
  const std::string reply = runTask<std::string>(
      [&](Loop&, Handle&) { return processor.processor.process("hello there", *formatting); });
  EXPECT_EQ(reply, "hello there");
  const fs::path serverLog = layout::runtimeFolder() / ("managed-local-v13_1-qwen3-4b-q4-v1-" +
                                                        std::to_string(config().daemonPort) + ".log");
  const std::string answered = "stub: POST /v1/chat/completions 200";
  // The server logs a request once it has answered it.
  EXPECT_TRUE(testfiles::within(5s,
                                [&] {
                                  const std::string text = testfiles::contentOf(serverLog);
                                  return text.find(answered) != text.rfind(answered);
                                }))
      << "the warm-up and the dictation reached the server with its key: " << testfiles::contentOf(serverLog);

  writeFile(layout::modelFile("v0"), "an older model");
  publish("v2");
  ASSERT_TRUE(setup());
  EXPECT_EQ(config().activeAssetVersion, "v2");
  EXPECT_TRUE(fs::exists(layout::versionFolder("v1")));
  EXPECT_FALSE(fs::exists(layout::versionFolder("v0"))) << "pruned";
  EXPECT_EQ(assets.loadInstallationRecord()->previousKnownGoodAssetVersion, "v1");

  publish("v3", R"({"exitAtOnce":true})");
  EXPECT_FALSE(setup());
  EXPECT_EQ(coordinator.lifecycleState(), Lifecycle::degraded);
  EXPECT_EQ(coordinator.degradedReason(), ManagedLocalDegradedReason::healthTimeout);
  EXPECT_EQ(config().activeAssetVersion, "v2");
  EXPECT_TRUE(runTask<bool>([&](Loop&, Handle&) { return coordinator.ensureReady("test"); }));
  EXPECT_EQ(coordinator.lifecycleState(), Lifecycle::readyCold) << "the last known good model runs again";
}

TEST_F(ManagedLocalEndToEndTest, ACrashDuringTheDownloadReadsAsAnInterruptedSetup) {
  publish("v1");
  store.updateManagedLocalRuntimeConfig([](ManagedLocalRuntimeConfig& stored) {
    stored.installState.phase = WendleLocalInstallPhase::downloading;
  });
  runTask<void>([&](Loop&, Handle&) { return coordinator.refresh("app_init"); });
  EXPECT_EQ(coordinator.lifecycleState(), Lifecycle::failed);
  EXPECT_EQ(config().installState.failureReason, WendleLocalInstallFailureReason::setupInterrupted);
  EXPECT_EQ(config().installState.failureMessage, "Tavrin Local setup was interrupted. Retry to continue.");
}

TEST_F(ManagedLocalEndToEndTest, WithoutAServerTheSetupSaysSo) {
  ::unsetenv("TAVRIN_LLAMA_SERVER_PATH");
  publish("v1");
  EXPECT_FALSE(setup());
  EXPECT_EQ(coordinator.degradedReason(), ManagedLocalDegradedReason::helperMissing)
      << config().installState.failureMessage.value_or("");
  EXPECT_EQ(config().installState.failureReason, WendleLocalInstallFailureReason::runtimeUnavailable);
}

// A server that daemonises itself at its start: the set-up fails, and the failure the
// formatting settings show names the process that keeps the port.
TEST_F(ManagedLocalEndToEndTest, ASetUpThatLeavesThePortHeldNamesTheHolder) {
  const fs::path daemonFile = testsupport::processSandbox() / "daemon.pid";
  publish("v1", R"({"daemoniseAtStart":")" + daemonFile.string() + R"("})");
  EXPECT_FALSE(setup());
  const int holder = std::atoi(testfiles::contentOf(daemonFile).c_str());
  ASSERT_GT(holder, 0) << "the server went on as no daemon";
  EXPECT_EQ(coordinator.lifecycleState(), Lifecycle::failed);
  const std::string shown = config().installState.failureMessage.value_or("");
  EXPECT_NE(shown.find(" is still held by tavrin-local-model (pid " + std::to_string(holder) + ")."),
            std::string::npos)
      << shown;
  ::kill(holder, SIGKILL);
}

}  // namespace
}  // namespace tavrin::formatting
