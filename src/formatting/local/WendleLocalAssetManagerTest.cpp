#include "formatting/local/WendleLocalAssetManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "formatting/local/LocalFormatterTestFiles.h"
#include "formatting/local/ManagedLocalLayout.h"
#include "formatting/local/ManagedLocalTestRig.h"
#include "foundation/ChildProcess.h"
#include "runtime/ThreadPool.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/RunTask.h"

namespace tavrin::formatting {
namespace {

namespace fs = std::filesystem;
namespace layout = managed_local_layout;
using namespace std::chrono_literals;
using testsupport::LoopbackHttpServer;
using testsupport::runTask;
using testsupport::ScriptedResponse;
using AssetError = WendleLocalAssetManager::AssetError;
using Loop = runtime::EventLoop;
using Handle = runtime::TaskHandle<>;

const std::string kModel(4096 + 17, 'm');

using testfiles::contentOf;
using testfiles::writeFile;

// The digest as the system's own tool computes it.
std::string assetSha256sum(std::string_view bytes) {
  const fs::path file = fs::temp_directory_path() / ("asset-digest-" + std::to_string(::getpid()));
  writeFile(file, bytes);
  const auto outcome = foundation::runAndCollect("/usr/bin/sha256sum", {file.string()});
  fs::remove(file);
  return outcome.output.substr(0, 64);
}

std::size_t filesIn(const fs::path& folder) {
  std::error_code error;
  if (!fs::exists(folder, error)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

class WendleLocalAssetManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::remove_all(layout::formatterRoot()); }

  WendleLocalAssetDescriptor descriptor(std::string version, std::string path, std::string_view bytes) {
    WendleLocalAssetDescriptor asset;
    asset.assetVersion = std::move(version);
    asset.displayVersion = "Display " + asset.assetVersion;
    asset.downloadURLString = host.url(path);
    asset.sha256 = assetSha256sum(bytes);
    asset.bytes = static_cast<std::int64_t>(bytes.size());
    asset.compatibleAppVersionRange = {"0.0.1", std::nullopt};
    return asset;
  }

  struct Installed {
    std::optional<WendleLocalInstalledAsset> asset;
    std::optional<AssetError::Code> error;
    std::string description;
    std::vector<WendleLocalDownloadProgress> progress;
    std::vector<std::string> calls;
  };

  Installed install(const WendleLocalAssetDescriptor& asset) {
    Installed result;
    try {
      result.asset = runTask<WendleLocalInstalledAsset>([&](Loop&, Handle&) {
        return manager.install(
            asset, [&](const WendleLocalDownloadProgress& step) { result.progress.push_back(step); },
            [&] { result.calls.emplace_back("downloaded"); },
            [&] { result.calls.emplace_back("verifying"); });
      });
    } catch (const AssetError& error) {
      result.error = error.code();
      result.description = error.description();
    }
    return result;
  }

  WendleLocalAssetManager::ResolvedAsset resolve(const ManagedLocalModelProfile& profile) {
    return runTask<WendleLocalAssetManager::ResolvedAsset>(
        [&](Loop&, Handle&) { return manager.resolveRecommendedAsset(profile); });
  }

  LoopbackHttpServer host;
  runtime::ThreadPool pool{1};
  static inline const std::string kModelHost = "models.example.test";
  foundation::HttpClient session{{}, {kModelHost + ":" + std::to_string(host.port()) + ":127.0.0.1"}};
  WendleLocalAssetManager manager{
      pool, session, LocalModelFileSystem::system(),
      WendleLocalAssetManager::Timeouts{.manifest = 300ms, .downloadIdle = 300ms}};
};

TEST_F(WendleLocalAssetManagerTest, DownloadsVerifiesAndInstallsAFreshModel) {
  host.route("GET", "/sized.gguf", ScriptedResponse::ok(kModel));
  host.route("GET", "/unsized.gguf",
             ScriptedResponse::ok().streamed({kModel.substr(0, 1000), kModel.substr(1000)}, 10ms));
  for (const std::string path : {"/sized.gguf", "/unsized.gguf"}) {
    SCOPED_TRACE(path);
    fs::remove_all(layout::formatterRoot());
    const auto asset = descriptor("v2", path, kModel);
    const Installed result = install(asset);
    ASSERT_TRUE(result.asset) << static_cast<int>(*result.error);
    EXPECT_EQ(result.calls, (std::vector<std::string>{"downloaded", "verifying"}));
    EXPECT_EQ(contentOf(layout::modelFile("v2")), kModel);
    EXPECT_EQ(result.asset->modelURLString, layout::modelFile("v2").string());
    EXPECT_EQ(result.asset->sha256, asset.sha256);
    EXPECT_EQ(manager.installedAsset("v2"), result.asset) << "asset.json records it";
    ASSERT_FALSE(result.progress.empty());
    const auto& last = result.progress.back();
    EXPECT_EQ(last.completedBytes, static_cast<std::int64_t>(kModel.size()));
    if (path == "/sized.gguf") {
      EXPECT_EQ(last.totalBytes, static_cast<std::int64_t>(kModel.size()));
      EXPECT_EQ(last.fractionCompleted, 1.0);
    } else {
      EXPECT_FALSE(last.totalBytes || last.fractionCompleted) << "no length, no fraction";
    }
    EXPECT_EQ(filesIn(layout::stagingFolder()), 0u);
  }
}

TEST_F(WendleLocalAssetManagerTest, FailedDownloadsAndChecksLeaveNoStagingFileAndNoModel) {
  host.route("GET", "/model.gguf", ScriptedResponse::ok(kModel));
  host.route("GET", "/missing.gguf", ScriptedResponse::withStatus(404, "gone"));
  host.route("GET", "/stalled.gguf", ScriptedResponse::ok().streamed({kModel.substr(0, 100)}).stalled());
  host.route("GET", "/to-plain-host",
             ScriptedResponse::withStatus(302).header(
                 "Location", "http://localhost:" + std::to_string(host.port()) + "/model.gguf"));
  struct Case {
    std::string name;
    WendleLocalAssetDescriptor asset;
    AssetError::Code error;
    std::string_view description;
  };
  auto wrongDigest = descriptor("v2", "/model.gguf", kModel);
  wrongDigest.sha256 = assetSha256sum("other");
  auto wrongSize = descriptor("v2", "/model.gguf", kModel);
  wrongSize.bytes += 1;
  auto plainHost = descriptor("v2", "/model.gguf", kModel);
  // Another computer's name, which the client's own resolver puts on the loopback server.
  plainHost.downloadURLString = "http://" + kModelHost + ":" + std::to_string(host.port()) + "/model.gguf";
  auto outside = descriptor("../x", "/model.gguf", kModel);
  // The profile of a build whose configuration names no model host.
  auto noHost = descriptor("v2", "/model.gguf", kModel);
  noHost.downloadURLString.clear();
  const Case cases[] = {
      {"no model host", noHost, AssetError::Code::invalidDownloadURL,
       "Tavrin Local has no model host to download its model from: name one (an https address) under "
       "TavrinLocalModelHost in the application configuration file."},
      {"404", descriptor("v2", "/missing.gguf", kModel), AssetError::Code::downloadFailed,
       "Tavrin Local download failed. HTTP 404"},
      {"digest", wrongDigest, AssetError::Code::checksumMismatch,
       "Downloaded model checksum did not match the expected asset hash."},
      {"size", wrongSize, AssetError::Code::fileSizeMismatch,
       "Downloaded model size mismatch. Expected 4114 bytes, got 4113."},
      {"stall", descriptor("v2", "/stalled.gguf", kModel), AssetError::Code::downloadFailed, ""},
      {"plain host", plainHost, AssetError::Code::invalidDownloadURL,
       "Tavrin Local download URL is invalid."},
      {"redirect to a plain host", descriptor("v2", "/to-plain-host", kModel),
       AssetError::Code::invalidDownloadURL, ""},
      {"version outside the root", outside, AssetError::Code::invalidManifest, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Installed result = install(c.asset);
    ASSERT_EQ(result.error, c.error);
    if (!c.description.empty()) {
      EXPECT_EQ(result.description, c.description);
    }
    EXPECT_FALSE(fs::exists(layout::modelFile("v2")));
    EXPECT_EQ(filesIn(layout::stagingFolder()), 0u);
    EXPECT_FALSE(fs::exists(layout::formatterRoot().parent_path() / "x"));
  }
  try {
    install(descriptor("v2", "/missing.gguf", kModel));
    throw AssetError::downloadFailed("HTTP 404");
  } catch (const AssetError& error) {
    EXPECT_EQ(error.description(), "Tavrin Local download failed. HTTP 404");
  }
  EXPECT_EQ(AssetError::fileSizeMismatch(10, 9).description(),
            "Downloaded model size mismatch. Expected 10 bytes, got 9.");
}

TEST_F(WendleLocalAssetManagerTest, ADownloadIsBoundedByItsDeclaredSizeTheFreeSpaceAndADeadline) {
  const std::string flood(1024 * 1024, 'f');
  host.route("GET", "/flood.gguf", ScriptedResponse::ok(flood));
  host.route("GET", "/unsized-flood.gguf", ScriptedResponse::ok().streamed({flood, flood}));
  std::vector<std::string> trickle(60, kModel.substr(0, 1));
  trickle.push_back(kModel.substr(60));
  host.route("GET", "/trickle.gguf", ScriptedResponse::ok().streamed(trickle, 50ms));
  testing::FakeFreeSpace files;
  WendleLocalAssetManager roomy{pool, session, files};
  // A deadline of half a second for a model of a few kilobytes.
  WendleLocalAssetManager hurried{
      pool, session, files,
      WendleLocalAssetManager::Timeouts{.downloadBase = 500ms, .downloadSlowestBytesPerSecond = 1 << 30}};
  auto installBounded = [&](const WendleLocalAssetDescriptor& asset, bool inAHurry) {
    try {
      runTask<WendleLocalInstalledAsset>(
          [&](Loop&, Handle&) { return (inAHurry ? hurried : roomy).install(asset, {}, {}, {}); });
    } catch (const AssetError& error) {
      return error.description();
    }
    return std::string("installed");
  };
  auto declaredSmall = [&](std::string path) {
    auto asset = descriptor("v2", std::move(path), kModel);
    asset.bytes = 4096;
    return asset;
  };
  struct Case {
    std::string name;
    WendleLocalAssetDescriptor asset;
    std::optional<std::int64_t> freeBytes;
    std::string description;
    bool inAHurry = false;
  };
  auto huge = descriptor("v2", "/flood.gguf", kModel);
  huge.bytes = std::int64_t{1} << 40;
  const Case cases[] = {
      {"declared length past the size", declaredSmall("/flood.gguf"), std::nullopt,
       "Tavrin Local download failed. The host sent more than the 4096 bytes it declared."},
      {"undeclared flood", declaredSmall("/unsized-flood.gguf"), std::nullopt,
       "Tavrin Local download failed. The host sent more than the 4096 bytes it declared."},
      {"no room", huge, std::int64_t{5'000'000'000},
       "Tavrin Local download failed. The model needs 1099511627776 bytes, but its disk has 5000000000 "
       "bytes free."},
      {"trickle past the deadline", descriptor("v2", "/trickle.gguf", kModel), std::nullopt,
       "Tavrin Local download failed. The download of 4113 bytes did not finish in time.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.free = c.freeBytes;
    const std::size_t requestsBefore = host.requests().size();
    EXPECT_EQ(installBounded(c.asset, c.inAHurry), c.description);
    EXPECT_FALSE(fs::exists(layout::modelFile("v2")));
    EXPECT_EQ(filesIn(layout::stagingFolder()), 0u);
    if (c.freeBytes) {
      EXPECT_EQ(host.requests().size(), requestsBefore) << "refused before the transfer";
    }
  }
}

TEST_F(WendleLocalAssetManagerTest, APresentModelIsKeptWhenSoundAndRepairedOnlyByAVerifiedCopy) {
  host.route("GET", "/model.gguf", ScriptedResponse::ok(kModel));
  host.route("GET", "/missing.gguf", ScriptedResponse::withStatus(404));
  const auto asset = descriptor("v2", "/model.gguf", kModel);

  auto upper = asset;
  for (char& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  writeFile(layout::modelFile("v2"), kModel);
  const Installed kept = install(upper);
  ASSERT_TRUE(kept.asset);
  EXPECT_EQ(kept.calls, (std::vector<std::string>{"verifying"}));
  EXPECT_TRUE(kept.progress.empty());
  EXPECT_TRUE(host.requests().empty()) << "a sound model is not fetched again";

  const std::string damaged = kModel.substr(1);
  auto unreachable = asset;
  unreachable.downloadURLString = host.url("/missing.gguf");
  writeFile(layout::modelFile("v2"), damaged);
  EXPECT_EQ(install(unreachable).error, AssetError::Code::downloadFailed);
  EXPECT_EQ(contentOf(layout::modelFile("v2")), damaged) << "a failed repair keeps the earlier file";

  const Installed repaired = install(asset);
  ASSERT_TRUE(repaired.asset);
  EXPECT_EQ(contentOf(layout::modelFile("v2")), kModel);
}

TEST_F(WendleLocalAssetManagerTest, StagingFilesOfEarlierRunsAreRemovedBeforeADownload) {
  host.route("GET", "/model.gguf", ScriptedResponse::ok(kModel));
  writeFile(layout::stagingFolder() / "v1-ABANDONED.download", std::string(100, 'x'));
  ASSERT_TRUE(install(descriptor("v2", "/model.gguf", kModel)).asset);
  EXPECT_EQ(filesIn(layout::stagingFolder()), 0u);
}

TEST_F(WendleLocalAssetManagerTest, ManifestIsUsedOnlyWhenItIsSoundAndSuitsThisVersion) {
  const auto manifest = [](std::string_view version, std::string_view minimum) {
    return std::string(R"({"recommended":{"assetVersion":")") + std::string(version) +
           R"(","displayVersion":"V","downloadURL":"https://h/m","sha256":"ab","bytes":3,)" +
           R"("compatibleAppVersionRange":{"minimumVersion":")" + std::string(minimum) +
           R"("},"createdAt":1.5}})";
  };
  host.route("GET", "/fits.json", ScriptedResponse::ok(manifest("v3", "0.0.1")));
  host.route("GET", "/too-new.json", ScriptedResponse::ok(manifest("v3", "999.0")));
  host.route("GET", "/outside.json", ScriptedResponse::ok(manifest("../x", "0.0.1")));
  host.route("GET", "/missing.json", ScriptedResponse::withStatus(404));
  host.route("GET", "/empty.json", ScriptedResponse::ok("{}"));
  host.route("GET", "/slow.json", ScriptedResponse::ok(manifest("v3", "0.0.1")).delayed(1s));
  struct Case {
    std::string manifestURL;
    std::string_view version;
    WendleLocalManifestSource source;
  };
  const auto fallbackVersion = ManagedLocalModelProfile::defaultProfile().id;
  const Case cases[] = {
      {host.url("/fits.json"), "v3", WendleLocalManifestSource::remote},
      {host.url("/too-new.json"), fallbackVersion, WendleLocalManifestSource::remote},
      {host.url("/outside.json"), fallbackVersion, WendleLocalManifestSource::embeddedFallback},
      {host.url("/missing.json"), fallbackVersion, WendleLocalManifestSource::embeddedFallback},
      {host.url("/empty.json"), fallbackVersion, WendleLocalManifestSource::embeddedFallback},
      {host.url("/slow.json"), fallbackVersion, WendleLocalManifestSource::embeddedFallback},
      {"", fallbackVersion, WendleLocalManifestSource::embeddedFallback},
      {"not a url", fallbackVersion, WendleLocalManifestSource::embeddedFallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifestURL);
    auto profile = ManagedLocalModelProfile::defaultProfile();
    profile.manifestURLString = c.manifestURL;
    const auto resolved = resolve(profile);
    EXPECT_EQ(resolved.asset.assetVersion, c.version);
    EXPECT_EQ(resolved.source, c.source);
    if (c.version == fallbackVersion) {
      EXPECT_EQ(resolved.asset, WendleLocalAssetDescriptor::fallback(profile));
    }
  }
}

TEST_F(WendleLocalAssetManagerTest, InstalledAssetIsRebuiltFromTheModelFileWhenItsRecordIsStale) {
  EXPECT_FALSE(manager.installedAsset("v1"));
  writeFile(layout::modelFile("v1"), "abc");
  const auto rebuilt = manager.installedAsset("v1");
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->displayVersion, "v1");
  EXPECT_EQ(rebuilt->sha256, "");
  EXPECT_EQ(rebuilt->bytes, 3);
  EXPECT_TRUE(fs::exists(layout::assetRecordFile("v1")));

  auto stale = *rebuilt;
  stale.modelURLString = "/nonexistent/model.gguf";
  writeFile(layout::assetRecordFile("v1"),
            foundation::encodeJson(stale, foundation::JsonCodingOptions::referenceDate()));
  EXPECT_EQ(manager.installedAsset("v1")->modelURLString, layout::modelFile("v1").string());
  EXPECT_FALSE(manager.installedAsset("../v1"));
}

TEST_F(WendleLocalAssetManagerTest, PruningKeepsChosenVersionsHiddenEntriesAndFiles) {
  for (const char* version : {"old", "current", "previous"}) writeFile(layout::modelFile(version), "m");
  writeFile(layout::formatterRoot() / ".hidden" / "f", "h");
  writeFile(layout::formatterRoot() / "stray.txt", "s");
  manager.saveInstallationRecord({});
  runTask<void>([&](Loop&, Handle&) { return manager.pruneVersions({"current", "previous"}); });
  EXPECT_FALSE(fs::exists(layout::versionFolder("old")));
  for (const fs::path& kept : {layout::versionFolder("current"), layout::versionFolder("previous"),
                               layout::formatterRoot() / ".hidden", layout::formatterRoot() / "stray.txt",
                               layout::installationRecordFile()}) {
    EXPECT_TRUE(fs::exists(kept)) << kept;
  }
}

TEST_F(WendleLocalAssetManagerTest, MigrationKeepsOnlyAVersionWhoseModelExists) {
  writeFile(layout::modelFile("v1"), "m");
  ManagedLocalRuntimeConfig config;
  config.installState.installedAssetVersion = "v1";
  const auto& profile = ManagedLocalModelProfile::defaultProfile();
  const auto kept = manager.migrateInstallationRecord(config, profile);
  EXPECT_EQ(kept.activeAssetVersion, "v1");
  EXPECT_EQ(kept.lastKnownGoodAssetVersion, "v1");
  EXPECT_TRUE(kept.lastSuccessfulActivationAt);
  EXPECT_FALSE(kept.lastActivationFailure);

  config.selectedProfileID = "unknown";
  config.activeAssetVersion = "gone";
  const auto normalised = manager.migrateInstallationRecord(config, profile);
  EXPECT_FALSE(normalised.activeAssetVersion || normalised.lastKnownGoodAssetVersion ||
               normalised.lastSuccessfulActivationAt);
  ASSERT_TRUE(normalised.lastActivationFailure);
  EXPECT_EQ(normalised.lastActivationFailure->reason, ManagedLocalDegradedReason::staleStateRecovered);
  EXPECT_EQ(normalised.lastActivationFailure->message,
            "Normalized managed-local profile selection after migrating installation state.");
}

TEST_F(WendleLocalAssetManagerTest, AnUnreadableInstallationRecordCountsAsNone) {
  EXPECT_FALSE(manager.loadInstallationRecord());
  writeFile(layout::installationRecordFile(), R"({"lastManifestSource":"cloud"})");
  EXPECT_FALSE(manager.loadInstallationRecord());
  WendleLocalInstallationRecord record;
  record.activeAssetVersion = record.lastKnownGoodAssetVersion = "v1";
  manager.saveInstallationRecord(record);
  EXPECT_EQ(manager.loadInstallationRecord(), record);
}

}  // namespace
}  // namespace tavrin::formatting
