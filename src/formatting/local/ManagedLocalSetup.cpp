#include "formatting/local/ManagedLocalCoordinator.h"
#include "formatting/local/ManagedLocalLayout.h"
#include "foundation/ByteCountText.h"

namespace tavrin::formatting {
namespace {

using cleanup::LLMProvider;
using Lifecycle = ManagedLocalLifecycleState;
using Phase = WendleLocalInstallPhase;
using Reason = ManagedLocalDegradedReason;

constexpr std::string_view kCandidateMissingMessage = "Tavrin Local candidate asset is missing.";

}  // namespace

bool ManagedLocalCoordinator::enoughDiskSpace(const ManagedLocalModelProfile& profile,
                                              std::string& message) const {
  const auto root = managed_local_layout::formatterRoot();
  std::error_code ignored;
  std::filesystem::create_directories(root, ignored);
  const auto available = services_.files.availableBytes(root);
  const std::int64_t required = profile.bytes + kSetupHeadroomBytes;
  if (!available || *available >= required) return true;
  message = "Not enough disk space. " + foundation::fileByteCountText(required) + " needed, " +
            foundation::fileByteCountText(*available) + " available.";
  return false;
}

void ManagedLocalCoordinator::applyDownloadState(const std::string& profileID,
                                                 const std::optional<std::string>& activeVersion,
                                                 std::optional<WendleLocalManifestSource> source,
                                                 std::optional<WendleLocalDownloadProgress> progress,
                                                 Lifecycle lifecycle) {
  setState(lifecycle, std::nullopt, source);
  WendleLocalInstallState install;
  install.phase = lifecycle == Lifecycle::downloading ? Phase::downloading : Phase::verifying;
  install.installedAssetVersion = activeVersion;
  install.downloadProgress = progress;
  applyLifecycle(profileID, activeVersion, install, std::nullopt, lifecycle);
}

runtime::Task<bool> ManagedLocalCoordinator::runSetup(std::string source) {
  Resolved resolved = resolve();
  const ManagedLocalModelProfile profile = resolved.profile;
  WendleLocalInstallationRecord record = resolved.record;
  const std::optional<std::string> activeVersion = record.activeAssetVersion;
  logger_.notice("managed_local_setup_started source=" + source + " profile=" + profile.id);

  if (std::string message; !enoughDiskSpace(profile, message)) {
    recordFailure(profile, record, activeVersion, Reason::downloadFailed, message);
    services_.store.setLastError(LLMProvider::managedLocal, message);
    logger_.error("managed_local_setup_failed source=" + source + " reason=disk_space message=" + message);
    co_return false;
  }

  const auto startSource = record.lastManifestSource;
  applyDownloadState(profile.id, activeVersion,
                     startSource.value_or(WendleLocalManifestSource::embeddedFallback),
                     WendleLocalDownloadProgress{0.0, 0, profile.bytes}, Lifecycle::downloading);
  lastManifestSource_ = startSource;
  logger_.notice("managed_local_download_started source=" + source + " asset=" + profile.id);

  auto resolving = services_.assets.resolveRecommendedAsset(profile);
  const ResolvedLocalAsset recommended = co_await resolving;

  // Reports arrive off the main executor; each is applied there, unless the coordinator is
  // gone or the install has returned (a late report must not undo what followed it).
  const std::weak_ptr<ManagedLocalCoordinator*> weakSelf = self_;
  runtime::Executor& main = services_.main;
  const std::uint64_t stage = ++downloadStage_;
  const auto later = [weakSelf, &main, stage, profileID = profile.id, activeVersion, startSource](
                         std::optional<WendleLocalDownloadProgress> progress, Lifecycle lifecycle) {
    main.post([weakSelf, stage, profileID, activeVersion, startSource, progress, lifecycle] {
      if (const auto self = weakSelf.lock(); self && (*self)->downloadStage_ == stage) {
        (*self)->applyDownloadState(profileID, activeVersion,
                                    startSource.value_or(WendleLocalManifestSource::embeddedFallback),
                                    progress, lifecycle);
        (*self)->lastManifestSource_ = startSource;
      }
    });
  };
  const foundation::UnifiedLogger logger = logger_;
  std::optional<WendleLocalInstalledAsset> installed;
  std::exception_ptr error;
  try {
    auto installing = services_.assets.install(
        recommended.asset,
        [later](const WendleLocalDownloadProgress& progress) { later(progress, Lifecycle::downloading); },
        [logger, source] { logger.notice("managed_local_download_completed source=" + source); },
        [logger, source, later] {
          logger.notice("managed_local_verification_started source=" + source);
          later(std::nullopt, Lifecycle::verifying);
        });
    installed = co_await installing;
  } catch (const runtime::CancellationError&) {
    ++downloadStage_;
    throw;
  } catch (...) {
    error = std::current_exception();
  }
  ++downloadStage_;
  if (!installed) {
    const Reason reason = classifySetupError(error);
    const std::string message = describeError(error);
    recordFailure(profile, record, activeVersion, reason, message);
    services_.store.setLastError(LLMProvider::managedLocal, message);
    logger_.error("managed_local_setup_failed source=" + source +
                  " reason=" + std::string(foundation::wireValue(reason)) + " message=" + message);
    co_return false;
  }

  const std::string candidate = recommended.asset.assetVersion;
  record.candidateAssetVersion = candidate;
  record.lastManifestSource = recommended.source;
  services_.assets.saveInstallationRecord(record);
  logger_.notice("managed_local_verification_completed source=" + source + " asset=" + candidate);
  applyDownloadState(profile.id, activeVersion, recommended.source, std::nullopt, Lifecycle::verifying);
  auto activating = activateCandidate(candidate, profile, source);
  co_return co_await activating;
}

runtime::Task<bool> ManagedLocalCoordinator::activateCandidate(std::string candidate,
                                                               ManagedLocalModelProfile profile,
                                                               std::string source) {
  WendleLocalInstallationRecord record = currentRecord(services_.store.managedLocalRuntimeConfig(), profile);
  const std::optional<std::string> former = record.activeAssetVersion;
  const auto target = launchTarget(candidate, profile);
  if (!target) {
    recordFailure(profile, record, former, Reason::missingModel, std::string(kCandidateMissingMessage));
    co_return false;
  }
  setState(Lifecycle::activating, std::nullopt, record.lastManifestSource);
  WendleLocalInstallState verifying;
  verifying.phase = Phase::verifying;
  verifying.installedAssetVersion = former;
  applyLifecycle(profile.id, former, verifying, std::nullopt, Lifecycle::activating);
  logger_.notice("managed_local_runtime_starting source=" + source + " asset=" + candidate);

  const ManagedLocalRuntimeConfig config = services_.store.managedLocalRuntimeConfig();
  std::optional<ManagedLocalLaunchResult> result;
  std::exception_ptr error;
  try {
    auto running = services_.server.ensureRunning(*target, config, false);
    result = co_await running;
  } catch (const runtime::CancellationError&) {
    throw;
  } catch (...) {
    error = std::current_exception();
  }
  if (!result) {
    const Reason reason = classifyActivationError(error);
    const std::string message = describeError(error);
    recordFailure(profile, record, former, reason, message);
    services_.store.setLastError(LLMProvider::managedLocal, message);
    logger_.error("managed_local_setup_failed source=" + source +
                  " reason=" + std::string(foundation::wireValue(reason)) + " message=" + message);
    logger_.error("managed_local_activation_failed source=" + source + " error=" + message);
    co_return false;
  }

  record.previousKnownGoodAssetVersion = former;
  record.activeAssetVersion = record.lastKnownGoodAssetVersion = candidate;
  record.candidateAssetVersion.reset();
  record.lastSuccessfulActivationAt = now();
  record.lastActivationFailure.reset();
  services_.assets.saveInstallationRecord(record);
  std::set<std::string> keep{candidate};
  if (former) keep.insert(*former);
  auto pruning = services_.assets.pruneVersions(std::move(keep));
  co_await pruning;
  setState(result->wasReused ? Lifecycle::readyWarm : Lifecycle::readyCold, std::nullopt,
           record.lastManifestSource);
  activeRuntimeAPIKey_ = result->apiKey;
  applyLaunchResult(profile.id, candidate, *result);
  services_.store.markVerified(LLMProvider::managedLocal);
  logger_.notice("managed_local_runtime_ready source=" + source + " asset=" + candidate);
  logger_.notice("managed_local_activation_commit source=" + source + " asset=" + candidate);
  co_return true;
}

}  // namespace tavrin::formatting
