#pragma once
// The on-disk model of the local formatter: which asset to install (the model host's
// manifest, or the profile's built-in asset when the manifest cannot be used), its
// download into the staging folder, its size and digest check, its move into the version
// folder with "asset.json", the installation record's file, and the pruning of old
// versions. It decides nothing about the lifecycle and logs nothing. An actor: the
// asynchronous operations run one at a time on its own queue and interleave only while
// they wait for the network; the synchronous ones touch only files and run on any thread.

#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "formatting/ManagedLocalRuntimeConfig.h"
#include "formatting/local/LocalModelFileSystem.h"
#include "formatting/local/ManagedLocalLifecycle.h"
#include "formatting/local/ManagedLocalModelProfile.h"
#include "formatting/local/ManagedLocalSeams.h"
#include "formatting/local/WendleLocalAsset.h"
#include "foundation/HttpClient.h"
#include "runtime/SerialQueue.h"
#include "runtime/Task.h"

namespace tavrin::formatting {

struct WendleLocalAssetTimeouts {
  // The manifest is a small document on the model host.
  std::chrono::milliseconds manifest{5000};
  // A download that moves no byte for this long has stalled.
  std::chrono::milliseconds downloadIdle{60000};
  // A whole download gets this long plus the time its declared size takes at the slowest
  // rate we wait for, so a host that trickles bytes cannot hold the setup for ever.
  std::chrono::milliseconds downloadBase{120000};
  std::int64_t downloadSlowestBytesPerSecond = 256 * 1024;
};

class WendleLocalAssetManager final : public ManagedLocalAssets {
 public:
  using Timeouts = WendleLocalAssetTimeouts;

  class AssetError : public std::runtime_error {
   public:
    enum class Code {
      downloadFailed,
      fileSizeMismatch,
      invalidDownloadURL,
      invalidManifestURL,
      invalidManifest,
      checksumMismatch
    };
    static AssetError downloadFailed(const std::string& message);
    static AssetError fileSizeMismatch(std::int64_t expected, std::int64_t actual);
    static AssetError invalidDownloadURL();
    // No model host is named, so there is no address to download from (invalidDownloadURL).
    static AssetError noModelHost();
    static AssetError invalidManifest();
    static AssetError checksumMismatch();

    Code code() const { return code_; }
    // The user-facing description (also what()).
    std::string description() const { return what(); }

   private:
    AssetError(Code code, const std::string& description) : std::runtime_error(description), code_(code) {}
    Code code_;
  };

  using ResolvedAsset = ResolvedLocalAsset;

  using ProgressHandler = LocalDownloadProgressHandler;

  // `background` runs the actor's queue (digests take seconds on a large model).
  WendleLocalAssetManager(runtime::Executor& background, foundation::HttpClient& session,
                          LocalModelFileSystem& files = LocalModelFileSystem::system(),
                          Timeouts timeouts = {});

  // A record rebuilt from the older runtime configuration; nothing is written.
  WendleLocalInstallationRecord migrateInstallationRecord(
      const ManagedLocalRuntimeConfig& config, const ManagedLocalModelProfile& defaultProfile) const override;

  // The manifest's recommendation when it can be used and suits this application, else
  // the profile's built-in asset; never fails.
  runtime::Task<ResolvedAsset> resolveRecommendedAsset(ManagedLocalModelProfile profile) override;

  // The installed asset of a version whose model file exists (rebuilding "asset.json"
  // from the model file when needed), or nothing.
  std::optional<WendleLocalInstalledAsset> installedAsset(const std::string& assetVersion) const override;

  // The application configuration names the model host (the profile's addresses are empty
  // without one).
  bool hasModelHost(const ManagedLocalModelProfile& profile) const override;

  // Deletes every version folder under the formatter root whose name is not kept; hidden
  // entries and plain files stay.
  runtime::Task<> pruneVersions(std::set<std::string> keep) override;

  // Makes the asset's verified model file the version's "model.gguf". A present file that
  // checks out is kept; otherwise a fresh copy is downloaded and checked in the staging
  // folder and only then moved over it, so a failure leaves any earlier file in place. The
  // download starts only when the volume has room for the declared size, ends at the first
  // byte past it and has a total deadline that grows with it.
  // `progress` is called on the network thread. Throws AssetError, or
  // std::filesystem::filesystem_error when a folder cannot be made or the file not moved.
  runtime::Task<WendleLocalInstalledAsset> install(WendleLocalAssetDescriptor asset, ProgressHandler progress,
                                                   std::function<void()> onDownloadCompleted,
                                                   std::function<void()> onVerificationStarted) override;

  // The record in "installation-record.json", or nothing when it is missing or unreadable.
  std::optional<WendleLocalInstallationRecord> loadInstallationRecord() const override;
  // Writes the record atomically; failures are ignored.
  void saveInstallationRecord(const WendleLocalInstallationRecord& record) override;

 private:
  runtime::Task<std::filesystem::path> download(const WendleLocalAssetDescriptor& asset,
                                                ProgressHandler progress);
  void removeAbandonedStagingFiles() const;
  void checkFreeSpace(const WendleLocalAssetDescriptor& asset) const;
  std::chrono::milliseconds downloadDeadline(std::int64_t bytes) const;
  void verify(const std::filesystem::path& file, const WendleLocalAssetDescriptor& asset) const;
  runtime::WallTime creationDateOrNow(const std::filesystem::path& file) const;

  runtime::SerialQueue queue_;
  foundation::HttpClient& session_;
  LocalModelFileSystem& files_;
  Timeouts timeouts_;
  // The staging files this process's installs are writing; confined to queue_.
  std::set<std::string> stagingInUse_;
};

}  // namespace tavrin::formatting
