#include <gtest/gtest.h>

#include "formatting/local/ManagedLocalDiagnosticsReport.h"
#include "formatting/local/ManagedLocalLayout.h"
#include "formatting/local/ManagedLocalLifecycle.h"
#include "formatting/local/ManagedLocalModelProfile.h"
#include "formatting/local/WendleLocalAsset.h"
#include "foundation/AppDirectories.h"
#include "foundation/JsonCoding.h"

namespace tavrin::formatting {
namespace {

using foundation::JsonCodingOptions;
using foundation::JsonDecodingError;

template <class T>
T decode(std::string_view json) {
  return foundation::decodeJson<T>(json, JsonCodingOptions::referenceDate());
}

template <class T>
std::string encode(const T& value) {
  return foundation::encodeJson(value, JsonCodingOptions::referenceDate());
}

TEST(ManagedLocalModelProfileTest, TheBuiltInTableHoldsTheDefaultProfile) {
  const auto& profile = ManagedLocalModelProfile::defaultProfile();
  EXPECT_EQ(ManagedLocalModelProfile::builtInProfiles().size(), 1u);
  EXPECT_EQ(profile.id, "v13_1-qwen3-4b-q4");
  EXPECT_EQ(profile.bytes, 2'497'280'992);
  EXPECT_EQ(profile.createdAt.time_since_epoch(), std::chrono::seconds{1'775'779'200});
  EXPECT_EQ(ManagedLocalModelProfile::builtIn("v13_1-qwen3-4b-q4"), profile);
  EXPECT_FALSE(ManagedLocalModelProfile::builtIn(""));
  EXPECT_FALSE(ManagedLocalModelProfile::builtIn("V13_1-QWEN3-4B-Q4"));
  EXPECT_EQ(profile.defaultModelFileURL(), foundation::AppDirectories::current().applicationSupportDirectory /
                                               "Tavrin/AIModels/formatter/v13_1-qwen3-4b-q4/model.gguf");
}

TEST(ManagedLocalModelProfileTest, AddressesLieOnTheConfiguredModelHostOrAreEmpty) {
  const auto onHost = builtInProfilesForHost("https://models.example.test/").front();
  EXPECT_EQ(onHost.downloadURLString,
            "https://models.example.test/models/formatter/v13_1-qwen3-4b-q4/model.gguf");
  EXPECT_EQ(onHost.manifestURLString, "https://models.example.test/models/formatter/manifest.json");
  const auto unset = builtInProfilesForHost("").front();
  EXPECT_EQ(unset.downloadURLString, "");
  EXPECT_EQ(unset.manifestURLString, "");
}

TEST(ManagedLocalModelProfileTest, ServerArgumentsCarryTheKeyFileOnlyWhenGiven) {
  const auto& profile = ManagedLocalModelProfile::defaultProfile();
  const std::vector<std::string> base{"-m",
                                      "/m/model.gguf",
                                      "--host",
                                      "127.0.0.1",
                                      "--port",
                                      "8094",
                                      "-ngl",
                                      "99",
                                      "--flash-attn",
                                      "on",
                                      "-c",
                                      "4096",
                                      "--parallel",
                                      "1",
                                      "--cache-reuse",
                                      "256",
                                      "--reasoning",
                                      "off"};
  EXPECT_EQ(profile.buildServerArguments(8094, "/m/model.gguf", ""), base);
  EXPECT_EQ(profile.buildServerArguments(8094, "/m/model.gguf", std::nullopt), base);
  auto withKey = base;
  withKey.insert(withKey.end(), {"--api-key-file", "/r/.key"});
  EXPECT_EQ(profile.buildServerArguments(8094, "/m/model.gguf", "/r/.key"), withKey);
  EXPECT_EQ(profile.buildServerArguments(0, std::nullopt, std::nullopt)[1],
            profile.defaultModelFileURL().string());
}

TEST(WendleLocalAssetTest, ComparesApplicationVersionsPieceByPiece) {
  struct Case {
    std::string_view a, b;
    int expected;
  };
  const Case cases[] = {
      {"1.2", "1.2.0", 0},      {"1.10", "1.9", 1}, {"2..1", "2.1", 0},
      {"1.1.0-beta", "1.1", 0}, {"", "0", 0},       {"", "", 0},
      {"1.0.9", "1.1.0", -1},   {"+2", "2", 0},     {"-1", "0", -1},
      {"v1", "0", 0},           {"1 .2", "0.2", 0}, {"99999999999999999999", "0", 0},
      {"1.2.3.4", "1.2.3", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
    EXPECT_EQ(compareAppVersions(c.a, c.b), c.expected);
    EXPECT_EQ(compareAppVersions(c.b, c.a), -c.expected);
  }
}

TEST(WendleLocalAssetTest, RangeContainsVersionsBetweenItsBoundsInclusive) {
  struct Case {
    std::string_view minimum;
    std::optional<std::string> maximum;
    std::string_view app;
    bool contained;
  };
  const Case cases[] = {
      {"1.1.0", std::nullopt, "1.1.0", true},  {"1.1.0", std::nullopt, "1.0.9", false},
      {"1.0", "1.2", "1.2.1", false},          {"1.0", "1.2", "1.2.0", true},
      {"1.1.0", std::nullopt, "0.0.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app);
    EXPECT_EQ((WendleLocalCompatibleAppVersionRange{std::string(c.minimum), c.maximum}.contains(c.app)),
              c.contained);
  }
}

TEST(WendleLocalAssetTest, DescriptorReadsEitherAddressKeyAndWritesDownloadURL) {
  constexpr std::string_view rest =
      R"("assetVersion":"v2","displayVersion":"V2","sha256":"ab","bytes":5,)"
      R"("compatibleAppVersionRange":{"minimumVersion":"1.0"},"createdAt":1.25})";
  struct Case {
    std::string urls;
    std::optional<std::string_view> url;  // none: fails
  };
  const Case cases[] = {
      {R"({"downloadURL":"https://a/x","downloadURLString":"https://b/y",)", "https://a/x"},
      {R"({"downloadURL":null,"downloadURLString":"https://b/y",)", "https://b/y"},
      {R"({"downloadURLString":"https://b/y",)", "https://b/y"},
      {"{", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.urls);
    const std::string json = c.urls + std::string(rest);
    if (!c.url) {
      EXPECT_THROW(decode<WendleLocalAssetDescriptor>(json), JsonDecodingError);
      continue;
    }
    const auto asset = decode<WendleLocalAssetDescriptor>(json);
    EXPECT_EQ(asset.downloadURLString, *c.url);
    EXPECT_FALSE(asset.compatibleAppVersionRange.maximumVersion);
    const std::string written = encode(asset);
    EXPECT_EQ(written.find("downloadURLString"), std::string::npos);
    EXPECT_EQ(written.find("maximumVersion"), std::string::npos);
    EXPECT_EQ(decode<WendleLocalAssetDescriptor>(written), asset);
  }
}

TEST(WendleLocalAssetTest, FallbackIsNamedAfterTheProfileFromVersionOneOneOn) {
  const auto& profile = ManagedLocalModelProfile::defaultProfile();
  const auto fallback = WendleLocalAssetDescriptor::fallback(profile);
  EXPECT_EQ(fallback.assetVersion, profile.id);
  EXPECT_EQ(fallback.sha256, profile.sha256);
  EXPECT_EQ(fallback.compatibleAppVersionRange,
            (WendleLocalCompatibleAppVersionRange{"1.1.0", std::nullopt}));
}

TEST(WendleLocalAssetTest, OnlyPlainFolderNamesAndSafeAddressesAreAccepted) {
  struct Case {
    std::string_view text;
    bool safeVersion;
    bool allowedURL;
  };
  const Case cases[] = {
      {"v13_1-qwen3-4b-q4", true, false},
      {"1.2.3", true, false},
      {"../x", false, false},
      {".hidden", false, false},
      {"a/b", false, false},
      {"installation-record.json", false, false},
      {"", false, false},
      {"https://models.example.test/m.gguf", false, true},
      {"HTTPS://models.example.test/m.gguf", false, true},
      {"http://127.0.0.1:8080/m.gguf", false, true},
      {"http://localhost:8080/m.gguf", false, false},
      {"http://models.example.test/m.gguf", false, false},
      {"ftp://models.example.test/m.gguf", false, false},
      {"file:///etc/passwd", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isSafeAssetVersion(c.text), c.safeVersion);
    EXPECT_EQ(isAllowedDownloadURL(c.text), c.allowedURL);
  }
  EXPECT_TRUE(isSafeAssetVersion(std::string(64, 'a')));
  EXPECT_FALSE(isSafeAssetVersion(std::string(65, 'a')));
}

TEST(ManagedLocalLifecycleTest, DegradedReasonsMapToInstallFailureReasons) {
  using R = ManagedLocalDegradedReason;
  using F = WendleLocalInstallFailureReason;
  const std::pair<R, F> table[] = {
      {R::downloadFailed, F::downloadFailed},
      {R::verificationFailed, F::verificationFailed},
      {R::manifestUnavailable, F::downloadFailed},
      {R::manifestInvalid, F::downloadFailed},
      {R::missingModel, F::missingModel},
      {R::helperMissing, F::runtimeUnavailable},
      {R::helperLaunchFailed, F::runtimeUnavailable},
      {R::healthTimeout, F::runtimeUnavailable},
      {R::warmupFailed, F::runtimeUnavailable},
      {R::activationFailed, F::runtimeUnavailable},
      {R::staleStateRecovered, F::runtimeUnavailable},
      {R::unknown, F::runtimeUnavailable},
  };
  EXPECT_EQ(std::size(table), foundation::allCases<R>().size());
  for (const auto& [reason, expected] : table) {
    SCOPED_TRACE(foundation::wireValue(reason));
    EXPECT_EQ(installFailureReason(reason), expected);
  }
  EXPECT_EQ(foundation::fromWireValue<ManagedLocalLifecycleState>("readyWarm"),
            ManagedLocalLifecycleState::readyWarm);
  EXPECT_FALSE(foundation::fromWireValue<ManagedLocalLifecycleState>("ready"));
}

TEST(ManagedLocalLifecycleTest, InstallationRecordRoundTripsWithFractionalDates) {
  EXPECT_EQ(decode<WendleLocalInstallationRecord>("{}"), WendleLocalInstallationRecord{});
  EXPECT_EQ(encode(WendleLocalInstallationRecord{}), "{}");
  EXPECT_THROW(decode<WendleLocalInstallationRecord>(R"({"lastManifestSource":"cloud"})"), JsonDecodingError);
  EXPECT_THROW(decode<WendleLocalInstallationRecord>(
                   R"({"lastActivationFailure":{"reason":"unknown","message":"m"}})"),
               JsonDecodingError);
  const auto at = foundation::kReferenceDate + std::chrono::microseconds{794'045'109'250'000};
  WendleLocalInstallationRecord record;
  record.activeAssetVersion = record.lastKnownGoodAssetVersion = "a";
  record.lastManifestSource = WendleLocalManifestSource::embeddedFallback;
  record.lastSuccessfulActivationAt = at;
  record.lastActivationFailure =
      WendleLocalActivationFailure{ManagedLocalDegradedReason::warmupFailed, "boom", at};
  const std::string json = encode(record);
  EXPECT_NE(json.find("794045109.25"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("reason":"warmupFailed")"), std::string::npos) << json;
  EXPECT_EQ(decode<WendleLocalInstallationRecord>(json), record);
}

TEST(ManagedLocalLifecycleTest, InstalledAssetNeedsEveryKeyAndComparesEveryField) {
  const WendleLocalInstalledAsset asset{"a", "A", "/m/model.gguf", "", 3, foundation::kReferenceDate};
  auto later = asset;
  later.installedAt += std::chrono::seconds{1};
  EXPECT_NE(asset, later);
  EXPECT_EQ(decode<WendleLocalInstalledAsset>(encode(asset)), asset);
  EXPECT_THROW(
      decode<WendleLocalInstalledAsset>(
          R"({"assetVersion":"a","displayVersion":"A","modelURLString":"/m","bytes":3,"installedAt":0})"),
      JsonDecodingError);
}

TEST(ManagedLocalDiagnosticsReportTest, FreshConfigurationReadsAsGolden) {
  ManagedLocalDiagnosticsInputs inputs;
  inputs.runtimeFolder = "/home/u/.local/share/Tavrin/Logs/managed-local/";
  EXPECT_EQ(managedLocalDiagnosticsText(inputs),
            "Managed Local\n"
            "Lifecycle State: notInstalled\n"
            "Degraded Reason: none\n"
            "Manifest Source: none\n"
            "Selected Profile: v13_1-qwen3-4b-q4\n"
            "Active Asset Version: none\n"
            "Install Phase: notInstalled\n"
            "Installed Asset Version: none\n"
            "Available Update Version: none\n"
            "Install Failure Reason: none\n"
            "Install Failure Message: none\n"
            "Daemon State: stopped\n"
            "Daemon Port: 8093\n"
            "Last Health Check: none\n"
            "Last Launch Error: none\n"
            "Last Launch Duration Ms: none\n"
            "Cold Start Ms: none\n"
            "Warm Request Ms: none\n"
            "Runtime Session ID: none\n"
            "Runtime PID: none\n"
            "Runtime Lock Path: none\n"
            "Managed Local Logs: /home/u/.local/share/Tavrin/Logs/managed-local");
}

TEST(ManagedLocalDiagnosticsReportTest, ActivatedRuntimeShowsItsLaunchData) {
  ManagedLocalRuntimeConfig config;
  config.activeAssetVersion = "v2";
  config.installState.phase = WendleLocalInstallPhase::failed;
  config.installState.failureReason = WendleLocalInstallFailureReason::setupInterrupted;
  config.installState.failureMessage = "line one\nline two";
  config.daemonPort = 8095;
  config.daemonState = ManagedLocalDaemonState::ready;
  config.lastHealthCheck = foundation::WallTime{std::chrono::milliseconds{1'775'809'530'123}};
  config.lastLaunchDurationMs = 1234.56;
  config.latencySamples = {1234.56, 0.04};
  config.runtimePid = -7;
  ManagedLocalDiagnosticsInputs inputs;
  inputs.config = config;
  inputs.lifecycleState = ManagedLocalLifecycleState::readyCold;
  inputs.lastManifestSource = WendleLocalManifestSource::embeddedFallback;
  inputs.runtimeFolder = "/r";
  const std::string text = managedLocalDiagnosticsText(inputs);
  for (const std::string_view line :
       {"\nManifest Source: embeddedFallback\n", "\nInstall Failure Reason: setupInterrupted\n",
        "\nInstall Failure Message: line one\nline two\n", "\nDaemon Port: 8095\n",
        "\nLast Health Check: 2026-04-10T08:25:30.123Z\n", "\nLast Launch Duration Ms: 1234.6\n",
        "\nCold Start Ms: 1234.6\n", "\nWarm Request Ms: 0.0\n", "\nRuntime PID: -7\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 22);
  EXPECT_NE(text.back(), '\n');
}

}  // namespace
}  // namespace tavrin::formatting
