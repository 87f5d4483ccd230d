#pragma once
// The managed local coordinator on fakes: an asset manager and a server manager with
// switches, the volume's free space as a test says, and a provider store on virtual time.

#include <gtest/gtest.h>

#include <map>

#include "formatting/ProviderStoreTestSupport.h"
#include "formatting/local/ManagedLocalCoordinator.h"
#include "formatting/local/ManagedLocalLLMDaemon.h"
#include "formatting/local/WendleLocalAssetManager.h"
#include "runtime/Sleep.h"
#include "runtime/Spawn.h"

namespace tavrin::formatting::testing {

inline WendleLocalAssetDescriptor descriptor(const std::string& version) {
  WendleLocalAssetDescriptor asset;
  asset.assetVersion = version;
  asset.displayVersion = version;
  asset.downloadURLString = "https://models.example.test/" + version;
  asset.sha256 = "ab";
  asset.bytes = 10;
  asset.compatibleAppVersionRange = {"0.0.1", std::nullopt};
  return asset;
}

inline WendleLocalInstalledAsset installedAsset(const std::string& version) {
  return {version, version, "/models/" + version + "/model.gguf", "ab", 10, foundation::kReferenceDate};
}

class FakeAssets final : public ManagedLocalAssets {
 public:
  std::optional<WendleLocalInstallationRecord> loadInstallationRecord() const override { return record; }
  WendleLocalInstallationRecord migrateInstallationRecord(const ManagedLocalRuntimeConfig& config,
                                                          const ManagedLocalModelProfile&) const override {
    WendleLocalInstallationRecord migrated;
    if (config.activeAssetVersion && installed.contains(*config.activeAssetVersion))
      migrated.activeAssetVersion = migrated.lastKnownGoodAssetVersion = config.activeAssetVersion;
    return migrated;
  }
  void saveInstallationRecord(const WendleLocalInstallationRecord& saved) override { record = saved; }
  runtime::Task<ResolvedLocalAsset> resolveRecommendedAsset(ManagedLocalModelProfile) override {
    co_return recommended;
  }
  std::optional<WendleLocalInstalledAsset> installedAsset(const std::string& version) const override {
    const auto found = installed.find(version);
    if (found == installed.end()) return std::nullopt;
    return found->second;
  }
  bool hasModelHost(const ManagedLocalModelProfile&) const override { return modelHost; }
  runtime::Task<> pruneVersions(std::set<std::string> keep) override {
    kept = keep;
    co_return;
  }
  runtime::Task<WendleLocalInstalledAsset> install(WendleLocalAssetDescriptor asset,
                                                   LocalDownloadProgressHandler progress,
                                                   std::function<void()> done,
                                                   std::function<void()> verifying) override {
    if (installError) std::rethrow_exception(installError);
    progress(WendleLocalDownloadProgress{0.5, 5, 10});
    done();
    verifying();
    installed[asset.assetVersion] = ::tavrin::formatting::testing::installedAsset(asset.assetVersion);
    co_return installed[asset.assetVersion];
  }

  std::optional<WendleLocalInstallationRecord> record;
  std::map<std::string, WendleLocalInstalledAsset> installed;
  ResolvedLocalAsset recommended{descriptor("v1"), WendleLocalManifestSource::remote};
  std::exception_ptr installError;
  std::optional<std::set<std::string>> kept;
  bool modelHost = true;
};

class FakeServer final : public ManagedLocalServer {
 public:
  runtime::Task<ManagedLocalLaunchResult> ensureRunning(ManagedLocalLaunchTarget target,
                                                        ManagedLocalRuntimeConfig,
                                                        bool warmIfReused) override {
    started.push_back(target.asset.assetVersion);
    warmed.push_back(warmIfReused);
    if (startDelay > std::chrono::milliseconds{0}) co_await runtime::sleep(startDelay);
    if (error) std::rethrow_exception(error);
    ManagedLocalLaunchResult result;
    result.port = 8095;
    result.wasReused = reuse;
    result.launchDurationMs = reuse ? 0 : 420.5;
    result.warmLatencyMs = 12;
    result.apiKey = "runtime-key";
    result.sessionID = "SESSION";
    result.processID = 4242;
    result.lockPath = "/runtime/managed-local-8095-4242.json";
    co_return result;
  }
  runtime::Task<bool> stop(std::optional<ManagedLocalRuntimeConfig>) override {
    ++stops;
    if (stopDelay > std::chrono::milliseconds{0}) co_await runtime::sleep(stopDelay);
    co_return stopResult;
  }
  runtime::Task<> cleanUpStaleLeases() override {
    ++cleanUps;
    co_return;
  }
  runtime::Task<> terminateLeasedRuntimesForAuthRotation() override {
    ++rotations;
    co_return;
  }
  std::filesystem::path installedServerPath() const override {
    return "/usr/libexec/tavrin/tavrin-local-model";
  }
  bool hasServerProgram() const override { return serverProgram; }

  std::exception_ptr error;
  bool reuse = false;
  std::vector<std::string> started;
  std::vector<bool> warmed;
  int cleanUps = 0;
  int rotations = 0;
  int stops = 0;
  std::chrono::milliseconds stopDelay{0};
  // How long a start takes (a cold start loads the model).
  std::chrono::milliseconds startDelay{0};
  bool stopResult = true;
  bool serverProgram = true;
};

// The volume's free space as a test says.
class FakeFreeSpace final : public LocalModelFileSystem {
 public:
  std::optional<runtime::WallTime> creationDate(const std::filesystem::path& path) const override {
    return system().creationDate(path);
  }
  std::optional<std::int64_t> availableBytes(const std::filesystem::path&) const override { return free; }
  std::optional<FileStamp> stamp(const std::filesystem::path& path) const override {
    return system().stamp(path);
  }
  bool copyKeepingModificationDate(const std::filesystem::path& from,
                                   const std::filesystem::path& to) const override {
    return system().copyKeepingModificationDate(from, to);
  }
  bool createPrivateFile(const std::filesystem::path& path, std::string_view bytes) const override {
    return system().createPrivateFile(path, bytes);
  }
  std::optional<std::int64_t> free;
};

// The coordinator on fakes, with a provider store on virtual time.
struct Rig {
  template <class T>
  T run(runtime::Task<T> task) {
    std::optional<T> value;
    auto handle = runtime::spawn(fixture.main, [&]() -> runtime::Task<> { value = co_await task; });
    fixture.main.runUntilIdle();
    EXPECT_TRUE(value) << "the operation did not finish";
    return value.value_or(T{});
  }
  void run(runtime::Task<> task) {
    bool finished = false;
    auto handle = runtime::spawn(fixture.main, [&]() -> runtime::Task<> {
      co_await task;
      finished = true;
    });
    fixture.main.runUntilIdle();
    EXPECT_TRUE(finished);
  }
  ManagedLocalRuntimeConfig config() { return store.managedLocalRuntimeConfig(); }
  void install(const std::string& version) {
    assets.installed[version] = installedAsset(version);
    WendleLocalInstallationRecord record;
    record.activeAssetVersion = record.lastKnownGoodAssetVersion = version;
    assets.record = record;
  }

  StoreFixture fixture;
  LLMProviderStore store = fixture.make();
  FakeAssets assets;
  FakeServer server;
  FakeFreeSpace files;
  foundation::CapturingLogSink log;
  ManagedLocalCoordinator coordinator{{store, assets, server, fixture.main, files, log, {}}};
};

}  // namespace tavrin::formatting::testing
