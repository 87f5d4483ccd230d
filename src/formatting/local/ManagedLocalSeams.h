#pragma once
// What the managed local coordinator asks of the model asset manager and of the local
// model server's manager, so that its lifecycle can be tested on fakes. The real ones are
// WendleLocalAssetManager and ManagedLocalLLMDaemon.

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "formatting/ManagedLocalRuntimeConfig.h"
#include "formatting/local/ManagedLocalLifecycle.h"
#include "formatting/local/ManagedLocalModelProfile.h"
#include "formatting/local/WendleLocalAsset.h"
#include "runtime/Task.h"

namespace tavrin::formatting {

struct ResolvedLocalAsset {
  WendleLocalAssetDescriptor asset;
  WendleLocalManifestSource source = WendleLocalManifestSource::embeddedFallback;
};

// Reported on the network thread.
using LocalDownloadProgressHandler = std::function<void(const WendleLocalDownloadProgress&)>;

class ManagedLocalAssets {
 public:
  virtual ~ManagedLocalAssets() = default;
  virtual std::optional<WendleLocalInstallationRecord> loadInstallationRecord() const = 0;
  virtual WendleLocalInstallationRecord migrateInstallationRecord(
      const ManagedLocalRuntimeConfig& config, const ManagedLocalModelProfile& profile) const = 0;
  virtual void saveInstallationRecord(const WendleLocalInstallationRecord& record) = 0;
  virtual runtime::Task<ResolvedLocalAsset> resolveRecommendedAsset(ManagedLocalModelProfile profile) = 0;
  virtual std::optional<WendleLocalInstalledAsset> installedAsset(const std::string& assetVersion) const = 0;
  // Whether the profile names a model host to download its model from.
  virtual bool hasModelHost(const ManagedLocalModelProfile& profile) const = 0;
  virtual runtime::Task<> pruneVersions(std::set<std::string> keep) = 0;
  // Throws the asset manager's AssetError, or a file-system error.
  virtual runtime::Task<WendleLocalInstalledAsset> install(WendleLocalAssetDescriptor asset,
                                                           LocalDownloadProgressHandler progress,
                                                           std::function<void()> onDownloadCompleted,
                                                           std::function<void()> onVerificationStarted) = 0;
};

// What one activation of the server reports.
struct ManagedLocalLaunchResult {
  std::int64_t port = 0;
  double launchDurationMs = 0;
  double warmLatencyMs = 0;
  bool wasReused = false;
  foundation::WallTime healthCheckedAt{};
  std::int64_t restartCount = 0;
  std::string binaryPath;
  std::string launchPath;
  std::optional<std::string> apiKey;
  std::optional<std::string> sessionID;
  std::optional<std::int64_t> processID;
  std::optional<std::string> lockPath;
};

class ManagedLocalServer {
 public:
  virtual ~ManagedLocalServer() = default;
  // Throws the server manager's DaemonError (or a file-system error).
  virtual runtime::Task<ManagedLocalLaunchResult> ensureRunning(ManagedLocalLaunchTarget target,
                                                                ManagedLocalRuntimeConfig config,
                                                                bool warmIfReused) = 0;
  virtual runtime::Task<bool> stop(std::optional<ManagedLocalRuntimeConfig> config) = 0;
  virtual runtime::Task<> cleanUpStaleLeases() = 0;
  virtual runtime::Task<> terminateLeasedRuntimesForAuthRotation() = 0;
  // Where the installed server program is looked for, and whether a program to start is found
  // there or where the environment names one.
  virtual std::filesystem::path installedServerPath() const = 0;
  virtual bool hasServerProgram() const = 0;
};

}  // namespace tavrin::formatting
