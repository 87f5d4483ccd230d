#include <gtest/gtest.h>

#include "formatting/ManagedLocalRuntimeConfig.h"
#include "foundation/JsonCoding.h"

namespace tavrin::formatting {
namespace {

using foundation::JsonCodingOptions;
using foundation::JsonDecodingError;

ManagedLocalRuntimeConfig decode(std::string_view json) {
  return foundation::decodeJson<ManagedLocalRuntimeConfig>(json, JsonCodingOptions::referenceDate());
}

std::string encode(const ManagedLocalRuntimeConfig& config) {
  return foundation::encodeJson(config, JsonCodingOptions::referenceDate());
}

TEST(ManagedLocalRuntimeConfigTest, EmptyObjectGivesTheDefaults) {
  const ManagedLocalRuntimeConfig config = decode("{}");
  EXPECT_EQ(config, ManagedLocalRuntimeConfig{});
  EXPECT_EQ(config.selectedProfileID, "v13_1-qwen3-4b-q4");
  EXPECT_EQ(config.installState.phase, WendleLocalInstallPhase::notInstalled);
  EXPECT_EQ(config.daemonPort, 8093);
  EXPECT_EQ(config.daemonState, ManagedLocalDaemonState::stopped);
  EXPECT_EQ(config.restartCount, 0);
  EXPECT_FALSE(config.activeAssetVersion || config.lastHealthCheck || config.runtimePid);
}

TEST(ManagedLocalRuntimeConfigTest, ReadsEachKeyAsTheTableSays) {
  struct Case {
    std::string_view json;
    bool fails;
    std::string_view profile;
    std::int64_t port;
    ManagedLocalDaemonState state;
  };
  const Case cases[] = {
      {R"({"selectedProfileID":"unknown"})", false, "v13_1-qwen3-4b-q4", 8093,
       ManagedLocalDaemonState::stopped},
      {R"({"selectedProfileID":"V13_1-QWEN3-4B-Q4"})", false, "v13_1-qwen3-4b-q4", 8093,
       ManagedLocalDaemonState::stopped},
      {R"({"selectedProfileID":""})", false, "v13_1-qwen3-4b-q4", 8093, ManagedLocalDaemonState::stopped},
      {R"({"daemonPort":null})", false, "v13_1-qwen3-4b-q4", 8093, ManagedLocalDaemonState::stopped},
      {R"({"daemonPort":8101,"daemonState":"ready"})", false, "v13_1-qwen3-4b-q4", 8101,
       ManagedLocalDaemonState::ready},
      {R"({"daemonState":null})", false, "v13_1-qwen3-4b-q4", 8093, ManagedLocalDaemonState::stopped},
      {R"({"daemonPort":"8093"})", true, "", 0, {}},
      {R"({"daemonState":"running"})", true, "", 0, {}},
      {R"({"installState":{"phase":"installing"}})", true, "", 0, {}},
      {R"({"installState":{}})", true, "", 0, {}},
      {R"({"restartCount":1.5})", true, "", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    if (c.fails) {
      EXPECT_THROW(decode(c.json), JsonDecodingError);
      continue;
    }
    const ManagedLocalRuntimeConfig config = decode(c.json);
    EXPECT_EQ(config.selectedProfileID, c.profile);
    EXPECT_EQ(config.daemonPort, c.port);
    EXPECT_EQ(config.daemonState, c.state);
  }
}

TEST(ManagedLocalRuntimeConfigTest, DefaultRecordWritesExactlyTheAlwaysPresentKeys) {
  EXPECT_EQ(encode(ManagedLocalRuntimeConfig{}),
            R"({"selectedProfileID":"v13_1-qwen3-4b-q4","installState":{"phase":"notInstalled"},)"
            R"("daemonPort":8093,"daemonState":"stopped","latencySamples":{},"restartCount":0})");
}

TEST(ManagedLocalRuntimeConfigTest, FullRecordComesBackFieldByField) {
  ManagedLocalRuntimeConfig config;
  config.activeAssetVersion = "v13_1-qwen3-4b-q4";
  config.installState = {WendleLocalInstallPhase::downloading,
                         "v13",
                         "v14",
                         WendleLocalDownloadProgress{0.25, 1024, 4096},
                         WendleLocalInstallFailureReason::setupInterrupted,
                         "Interrupted"};
  config.daemonPort = 8095;
  config.daemonState = ManagedLocalDaemonState::warming;
  config.lastHealthCheck = foundation::kReferenceDate + std::chrono::microseconds{794'045'109'250'000};
  config.lastLaunchError = "boom";
  config.lastLaunchDurationMs = 1234.5;
  config.latencySamples = {1234.5, 88.25};
  config.restartCount = 3;
  config.runtimeSessionID = "session";
  config.runtimePid = 4242;
  config.runtimeLockPath = "/tmp/lease";
  const std::string json = encode(config);
  EXPECT_NE(json.find(R"("lastHealthCheck":794045109.25)"), std::string::npos) << json;
  EXPECT_EQ(decode(json), config);
}

TEST(ManagedLocalRuntimeConfigTest, BaseURLCarriesThePort) {
  ManagedLocalRuntimeConfig config;
  EXPECT_EQ(config.baseURLString(), ManagedLocalRuntimeConfig::defaultBaseURLString());
  EXPECT_EQ(ManagedLocalRuntimeConfig::defaultBaseURLString(), "http://127.0.0.1:8093/v1");
  config.daemonPort = 8095;
  EXPECT_EQ(config.baseURLString(), "http://127.0.0.1:8095/v1");
}

TEST(WendleLocalInstallStateTest, ProgressWithOnlyBytesAndInstalledPhases) {
  const auto progress = foundation::decodeJson<WendleLocalDownloadProgress>(R"({"completedBytes":12})");
  EXPECT_EQ(progress, (WendleLocalDownloadProgress{std::nullopt, 12, std::nullopt}));
  for (WendleLocalInstallPhase phase : foundation::allCases<WendleLocalInstallPhase>()) {
    const bool installed =
        phase == WendleLocalInstallPhase::ready || phase == WendleLocalInstallPhase::updateAvailable;
    WendleLocalInstallState state;
    state.phase = phase;
    EXPECT_EQ(state.hasInstalledModel(), installed) << foundation::wireValue(phase);
  }
}

}  // namespace
}  // namespace tavrin::formatting
