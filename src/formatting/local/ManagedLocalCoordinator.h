#pragma once
// Decides the lifecycle of the local formatter from the runtime configuration (inside the
// provider store), the installation record on disk and the local model server: refresh
// and reconciliation at session start, readiness and activation of the installed model,
// the chat configuration handed to the post-processor, and setup with implicit rollback
// (a new model becomes active only once its server started). Failures become state; no
// operation throws. Main executor only: operations interleave where they wait for the
// asset manager or the server; the owner copies the three state fields after each call.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cleanup/LLMProvider.h"
#include "formatting/LLMPostProcessor.h"
#include "formatting/LLMProviderStore.h"
#include "formatting/local/LocalModelFileSystem.h"
#include "formatting/local/ManagedLocalSeams.h"
#include "foundation/SystemPressureMonitor.h"
#include "foundation/UnifiedLog.h"
#include "runtime/Executor.h"

namespace tavrin::formatting {

class ManagedLocalCoordinator {
 public:
  struct Services {
    LLMProviderStore& store;
    ManagedLocalAssets& assets;
    ManagedLocalServer& server;
    // Where download progress reports are applied (the main executor).
    runtime::Executor& main;
    LocalModelFileSystem& files = LocalModelFileSystem::system();
    foundation::UnifiedLogSink& log = foundation::systemUnifiedLog();
    // The model profile of a selected id; the built-in table by default.
    std::function<ManagedLocalModelProfile(std::string_view id)> profile;
  };

  explicit ManagedLocalCoordinator(Services services);
  ~ManagedLocalCoordinator();
  ManagedLocalCoordinator(const ManagedLocalCoordinator&) = delete;
  ManagedLocalCoordinator& operator=(const ManagedLocalCoordinator&) = delete;

  ManagedLocalLifecycleState lifecycleState() const { return lifecycleState_; }
  std::optional<ManagedLocalDegradedReason> degradedReason() const { return degradedReason_; }
  std::optional<WendleLocalManifestSource> lastManifestSource() const { return lastManifestSource_; }

  // Re-derives the state from the record, the manifest and the installed asset.
  runtime::Task<> refresh(std::string trigger);
  // Clears what an earlier session left: stale leases, leased servers, runtime fields.
  runtime::Task<> reconcilePersistedRuntimeState();
  // True with AI formatting on, the managed local provider active and memory not critical.
  static bool allowsPrewarm(std::optional<cleanup::LLMProvider> activeProvider,
                            foundation::SystemPressureMonitor::Level memoryPressure, bool captureActive,
                            bool formattingEnabled);

  // Whether a healthy server runs for the active model (starting one when needed).
  runtime::Task<bool> ensureReady(std::string trigger);
  // As ensureReady, and a running server is warmed up again.
  runtime::Task<bool> prewarm(std::string trigger);
  // The loopback chat configuration of a ready local server, or nothing.
  runtime::Task<std::optional<LLMPostProcessor::Config>> formattingConfig(bool enabled,
                                                                          double timeoutSeconds);
  // Installs the recommended model and activates it; true once its server runs.
  runtime::Task<bool> runSetup(std::string source);

  // What this computer lacks before Tavrin Local can be set up or started: a model host to
  // download the model from (only while none is installed), and the local model server's
  // program, with where an installed one is looked for.
  struct MissingParts {
    bool modelHost = false;
    bool server = false;
    std::filesystem::path serverPath;
    bool operator==(const MissingParts&) const = default;
  };
  MissingParts missingParts() const;

  // The bytes setup needs free beyond the model itself.
  static constexpr std::int64_t kSetupHeadroomBytes = 524'288'000;

 private:
  struct Resolved {
    ManagedLocalRuntimeConfig config;
    ManagedLocalModelProfile profile;
    WendleLocalInstallationRecord record;
  };

  Resolved resolve(bool saveMigrated = true);
  WendleLocalInstallationRecord currentRecord(const ManagedLocalRuntimeConfig& config,
                                              const ManagedLocalModelProfile& profile);
  void setState(ManagedLocalLifecycleState state, std::optional<ManagedLocalDegradedReason> reason,
                std::optional<WendleLocalManifestSource> source);
  void applyLifecycle(const std::string& profileID, const std::optional<std::string>& assetVersion,
                      const WendleLocalInstallState& installState,
                      const std::optional<WendleLocalActivationFailure>& failure,
                      ManagedLocalLifecycleState lifecycle);
  void applyLaunchResult(const std::string& profileID, const std::string& assetVersion,
                         const ManagedLocalLaunchResult& result);
  std::optional<ManagedLocalLaunchTarget> launchTarget(const std::string& assetVersion,
                                                       const ManagedLocalModelProfile& profile) const;
  runtime::Task<bool> activateInstalledAsset(std::string version, ManagedLocalModelProfile profile,
                                             std::string trigger, bool warmIfReused);
  runtime::Task<bool> activateCandidate(std::string candidate, ManagedLocalModelProfile profile,
                                        std::string source);
  // Records a failure in the record and the configuration; the lifecycle is degraded with
  // a last-known-good version (or when `alwaysDegraded`), else failed.
  void recordFailure(const ManagedLocalModelProfile& profile, WendleLocalInstallationRecord record,
                     const std::optional<std::string>& shownVersion, ManagedLocalDegradedReason reason,
                     const std::string& message, bool alwaysDegraded = false);
  bool enoughDiskSpace(const ManagedLocalModelProfile& profile, std::string& message) const;
  void applyDownloadState(const std::string& profileID, const std::optional<std::string>& activeVersion,
                          std::optional<WendleLocalManifestSource> source,
                          std::optional<WendleLocalDownloadProgress> progress,
                          ManagedLocalLifecycleState lifecycle);
  foundation::WallTime now() const { return services_.main.clock().now(); }

  Services services_;
  foundation::UnifiedLogger logger_;
  ManagedLocalLifecycleState lifecycleState_ = ManagedLocalLifecycleState::notInstalled;
  std::optional<ManagedLocalDegradedReason> degradedReason_;
  std::optional<WendleLocalManifestSource> lastManifestSource_;
  std::optional<std::string> activeRuntimeAPIKey_;
  // Counts setups' download stages; a report applies only during the stage it came from.
  std::uint64_t downloadStage_ = 0;
  // Progress reports hold this weakly and do nothing once the coordinator is gone.
  std::shared_ptr<ManagedLocalCoordinator*> self_;
};

// The degraded reason of a failed activation or setup step.
ManagedLocalDegradedReason classifyActivationError(std::exception_ptr error);
ManagedLocalDegradedReason classifySetupError(std::exception_ptr error);
// The user-facing description of a failure.
std::string describeError(std::exception_ptr error);

}  // namespace tavrin::formatting
