#include "formatting/local/ManagedLocalCoordinator.h"

#include "formatting/local/ManagedLocalLLMDaemon.h"
#include "formatting/local/WendleLocalAssetManager.h"

namespace tavrin::formatting {
namespace {

using cleanup::LLMProvider;
using Lifecycle = ManagedLocalLifecycleState;
using Phase = WendleLocalInstallPhase;
using Reason = ManagedLocalDegradedReason;

constexpr std::string_view kRepairMessage = "Tavrin Local needs repair before it can be used.";
constexpr std::string_view kInterruptedMessage = "Tavrin Local setup was interrupted. Retry to continue.";

Lifecycle lifecycleOfServer(const ManagedLocalRuntimeConfig& config) {
  switch (config.daemonState) {
    case ManagedLocalDaemonState::starting:
      return Lifecycle::activating;
    case ManagedLocalDaemonState::warming:
      return Lifecycle::warming;
    case ManagedLocalDaemonState::ready:
      return config.latencySamples.warmRequestMs ? Lifecycle::readyWarm : Lifecycle::readyCold;
    case ManagedLocalDaemonState::stopped:
    case ManagedLocalDaemonState::failed:
      return Lifecycle::installedInactive;
  }
  return Lifecycle::installedInactive;
}

WendleLocalInstallState installState(Phase phase, const std::optional<std::string>& version) {
  WendleLocalInstallState state;
  state.phase = phase;
  state.installedAssetVersion = version;
  return state;
}

std::string raw(Lifecycle state) { return std::string(foundation::wireValue(state)); }

}  // namespace

std::string describeError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ManagedLocalLLMDaemon::DaemonError& failure) {
    return failure.description();
  } catch (const WendleLocalAssetManager::AssetError& failure) {
    return failure.description();
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "Unknown error.";
  }
}

ManagedLocalDegradedReason classifyActivationError(std::exception_ptr error) {
  using Code = ManagedLocalLLMDaemon::DaemonError::Code;
  try {
    std::rethrow_exception(error);
  } catch (const ManagedLocalLLMDaemon::DaemonError& failure) {
    switch (failure.code()) {
      case Code::missingModel:
        return Reason::missingModel;
      case Code::failedToLaunch:
      case Code::noAvailablePort:
        return Reason::helperLaunchFailed;
      case Code::healthCheckTimedOut:
        return Reason::healthTimeout;
      case Code::warmupFailed:
        return Reason::warmupFailed;
      case Code::missingBinary:
        return Reason::helperMissing;
    }
  } catch (...) {
  }
  return Reason::unknown;
}

ManagedLocalDegradedReason classifySetupError(std::exception_ptr error) {
  using Code = WendleLocalAssetManager::AssetError::Code;
  try {
    std::rethrow_exception(error);
  } catch (const WendleLocalAssetManager::AssetError& failure) {
    switch (failure.code()) {
      case Code::downloadFailed:
      case Code::invalidDownloadURL:
      case Code::invalidManifestURL:
        return Reason::downloadFailed;
      case Code::fileSizeMismatch:
      case Code::checksumMismatch:
        return Reason::verificationFailed;
      case Code::invalidManifest:
        return Reason::manifestInvalid;
    }
  } catch (...) {
  }
  return Reason::unknown;
}

ManagedLocalCoordinator::ManagedLocalCoordinator(Services services)
    : services_(std::move(services)),
      logger_("managed-local-coordinator", services_.log),
      self_(std::make_shared<ManagedLocalCoordinator*>(this)) {
  if (!services_.profile) {
    services_.profile = [](std::string_view id) { return ManagedLocalModelProfile::builtInOrDefault(id); };
  }
}

ManagedLocalCoordinator::~ManagedLocalCoordinator() = default;

bool ManagedLocalCoordinator::allowsPrewarm(std::optional<LLMProvider> activeProvider,
                                            foundation::SystemPressureMonitor::Level memoryPressure, bool,
                                            bool formattingEnabled) {
  return formattingEnabled && activeProvider == LLMProvider::managedLocal &&
         memoryPressure != foundation::SystemPressureMonitor::Level::critical;
}

ManagedLocalCoordinator::Resolved ManagedLocalCoordinator::resolve(bool saveMigrated) {
  services_.store.ensureConfig(LLMProvider::managedLocal);
  Resolved resolved{services_.store.managedLocalRuntimeConfig(), {}, {}};
  resolved.profile = services_.profile(resolved.config.selectedProfileID);
  if (auto record = services_.assets.loadInstallationRecord()) {
    resolved.record = std::move(*record);
  } else {
    resolved.record = services_.assets.migrateInstallationRecord(resolved.config, resolved.profile);
    if (saveMigrated) services_.assets.saveInstallationRecord(resolved.record);
  }
  return resolved;
}

ManagedLocalCoordinator::MissingParts ManagedLocalCoordinator::missingParts() const {
  const auto config = services_.store.managedLocalRuntimeConfig();
  MissingParts missing;
  missing.modelHost = !config.installState.hasInstalledModel() &&
                      !services_.assets.hasModelHost(services_.profile(config.selectedProfileID));
  missing.server = !services_.server.hasServerProgram();
  missing.serverPath = services_.server.installedServerPath();
  return missing;
}

WendleLocalInstallationRecord ManagedLocalCoordinator::currentRecord(
    const ManagedLocalRuntimeConfig& config, const ManagedLocalModelProfile& profile) {
  if (auto record = services_.assets.loadInstallationRecord()) return std::move(*record);
  auto record = services_.assets.migrateInstallationRecord(config, profile);
  services_.assets.saveInstallationRecord(record);
  return record;
}

void ManagedLocalCoordinator::setState(Lifecycle state, std::optional<Reason> reason,
                                       std::optional<WendleLocalManifestSource> source) {
  lifecycleState_ = state;
  degradedReason_ = reason;
  lastManifestSource_ = source;
}

void ManagedLocalCoordinator::applyLifecycle(const std::string& profileID,
                                             const std::optional<std::string>& assetVersion,
                                             const WendleLocalInstallState& install,
                                             const std::optional<WendleLocalActivationFailure>& failure,
                                             Lifecycle lifecycle) {
  services_.store.updateManagedLocalRuntimeConfig([&](ManagedLocalRuntimeConfig& config) {
    config.selectedProfileID = profileID;
    config.activeAssetVersion = assetVersion;
    config.installState = install;
    config.lastLaunchError = failure ? std::optional(failure->message) : install.failureMessage;
    using State = ManagedLocalDaemonState;
    if (lifecycle == Lifecycle::activating) {
      config.daemonState = State::starting;
    } else if (lifecycle == Lifecycle::warming) {
      config.daemonState = State::warming;
    } else if (install.phase == Phase::ready) {
      if (config.daemonState == State::failed) config.daemonState = State::stopped;
    } else if (lifecycle == Lifecycle::degraded || lifecycle == Lifecycle::failed ||
               lifecycle == Lifecycle::notInstalled) {
      if (config.daemonState != State::failed) config.daemonState = State::stopped;
      if (lifecycle != Lifecycle::degraded) {
        config.runtimeSessionID.reset();
        config.runtimePid.reset();
        config.runtimeLockPath.reset();
      }
    }
  });
}

void ManagedLocalCoordinator::applyLaunchResult(const std::string& profileID, const std::string& assetVersion,
                                                const ManagedLocalLaunchResult& result) {
  services_.store.updateManagedLocalRuntimeConfig([&](ManagedLocalRuntimeConfig& config) {
    config.selectedProfileID = profileID;
    config.activeAssetVersion = assetVersion;
    config.installState = installState(Phase::ready, assetVersion);
    config.daemonPort = result.port;
    config.daemonState = ManagedLocalDaemonState::ready;
    config.lastHealthCheck = result.healthCheckedAt;
    config.lastLaunchError.reset();
    config.lastLaunchDurationMs = result.launchDurationMs;
    config.latencySamples = {result.launchDurationMs, result.warmLatencyMs};
    config.restartCount = result.restartCount;
    config.runtimeSessionID = result.sessionID;
    config.runtimePid = result.processID;
    config.runtimeLockPath = result.lockPath;
  });
}

std::optional<ManagedLocalLaunchTarget> ManagedLocalCoordinator::launchTarget(
    const std::string& assetVersion, const ManagedLocalModelProfile& profile) const {
  auto asset = services_.assets.installedAsset(assetVersion);
  if (!asset) return std::nullopt;
  return ManagedLocalLaunchTarget{profile.id, std::move(*asset)};
}

void ManagedLocalCoordinator::recordFailure(const ManagedLocalModelProfile& profile,
                                            WendleLocalInstallationRecord record,
                                            const std::optional<std::string>& shownVersion, Reason reason,
                                            const std::string& message, bool alwaysDegraded) {
  const WendleLocalActivationFailure failure{reason, message, now()};
  record.lastActivationFailure = failure;
  services_.assets.saveInstallationRecord(record);
  const Lifecycle lifecycle =
      alwaysDegraded || record.lastKnownGoodAssetVersion ? Lifecycle::degraded : Lifecycle::failed;
  setState(lifecycle, reason, record.lastManifestSource);
  WendleLocalInstallState install = installState(Phase::failed, shownVersion);
  install.failureReason = installFailureReason(reason);
  install.failureMessage = message;
  applyLifecycle(profile.id, shownVersion, install, failure, lifecycle);
}

runtime::Task<> ManagedLocalCoordinator::refresh(std::string trigger) {
  Resolved resolved = resolve();
  auto resolving = services_.assets.resolveRecommendedAsset(resolved.profile);
  const ResolvedLocalAsset recommended = co_await resolving;
  auto& record = resolved.record;
  record.lastManifestSource = recommended.source;
  services_.assets.saveInstallationRecord(record);
  const auto installed =
      record.activeAssetVersion ? services_.assets.installedAsset(*record.activeAssetVersion) : std::nullopt;
  const ManagedLocalRuntimeConfig config = services_.store.managedLocalRuntimeConfig();

  Lifecycle lifecycle = Lifecycle::notInstalled;
  std::optional<Reason> reason;
  WendleLocalInstallState install;
  if (installed) {
    lifecycle = lifecycleOfServer(config);
    install = installState(Phase::ready, installed->assetVersion);
    // The profile's own asset is what a resolution falls back to, never an update.
    const bool isFallback = recommended.asset.assetVersion == resolved.profile.id;
    if (!isFallback && recommended.asset.assetVersion != installed->assetVersion &&
        recommended.asset.compatibleAppVersionRange.containsCurrentAppVersion()) {
      install.phase = Phase::updateAvailable;
      install.availableUpdateVersion = recommended.asset.assetVersion;
    }
  } else if (const auto& failure = record.lastActivationFailure) {
    lifecycle = record.lastKnownGoodAssetVersion ? Lifecycle::degraded : Lifecycle::failed;
    reason = failure->reason;
    install = installState(Phase::failed, record.lastKnownGoodAssetVersion);
    install.failureReason = installFailureReason(failure->reason);
    install.failureMessage = failure->message;
  } else if (config.installState.phase == Phase::downloading) {
    lifecycle = Lifecycle::failed;
    reason = Reason::unknown;
    install = installState(Phase::failed, record.lastKnownGoodAssetVersion);
    install.failureReason = WendleLocalInstallFailureReason::setupInterrupted;
    install.failureMessage = std::string(kInterruptedMessage);
  }
  setState(lifecycle, reason, recommended.source);
  applyLifecycle(resolved.profile.id, record.activeAssetVersion, install, record.lastActivationFailure,
                 lifecycle);
  logger_.notice("managed_local_refresh trigger=" + trigger + " lifecycle=" + raw(lifecycle));
}

runtime::Task<> ManagedLocalCoordinator::reconcilePersistedRuntimeState() {
  Resolved resolved = resolve(false);
  const auto& config = resolved.config;
  const auto version =
      resolved.record.activeAssetVersion ? resolved.record.activeAssetVersion : config.activeAssetVersion;
  auto cleaning = services_.server.cleanUpStaleLeases();
  co_await cleaning;
  if (version && services_.assets.installedAsset(*version)) {
    auto rotating = services_.server.terminateLeasedRuntimesForAuthRotation();
    co_await rotating;
  }
  if (config.runtimePid || config.runtimeSessionID || config.runtimeLockPath) {
    services_.store.resetManagedLocalRuntimeState();
    degradedReason_ = Reason::staleStateRecovered;
  }
  if (config.selectedProfileID != resolved.profile.id) {
    services_.store.updateManagedLocalRuntimeConfig(
        [&](ManagedLocalRuntimeConfig& stored) { stored.selectedProfileID = resolved.profile.id; });
  }
  services_.assets.saveInstallationRecord(resolved.record);
}

runtime::Task<bool> ManagedLocalCoordinator::ensureReady(std::string trigger) {
  Resolved resolved = resolve();
  if (resolved.record.activeAssetVersion) {
    auto activating =
        activateInstalledAsset(*resolved.record.activeAssetVersion, resolved.profile, trigger, false);
    co_return co_await activating;
  }
  auto refreshing = refresh(trigger);
  co_await refreshing;
  co_return false;
}

runtime::Task<bool> ManagedLocalCoordinator::prewarm(std::string trigger) {
  Resolved resolved = resolve();
  if (resolved.record.activeAssetVersion) {
    auto activating =
        activateInstalledAsset(*resolved.record.activeAssetVersion, resolved.profile, trigger, true);
    co_return co_await activating;
  }
  auto refreshing = refresh(trigger);
  co_await refreshing;
  co_return false;
}

runtime::Task<bool> ManagedLocalCoordinator::activateInstalledAsset(std::string version,
                                                                    ManagedLocalModelProfile profile,
                                                                    std::string trigger, bool warmIfReused) {
  const auto target = launchTarget(version, profile);
  if (!target) {
    const auto record = currentRecord(services_.store.managedLocalRuntimeConfig(), profile);
    recordFailure(profile, record, version, Reason::missingModel, std::string(kRepairMessage), true);
    services_.store.setLastError(LLMProvider::managedLocal, std::string(kRepairMessage));
    co_return false;
  }
  const ManagedLocalRuntimeConfig config = services_.store.managedLocalRuntimeConfig();
  const Lifecycle lifecycle =
      config.daemonState == ManagedLocalDaemonState::ready ? Lifecycle::warming : Lifecycle::activating;
  const WendleLocalInstallState install =
      config.installState.hasInstalledModel() ? config.installState : installState(Phase::ready, version);
  setState(lifecycle, std::nullopt, lastManifestSource_);
  applyLifecycle(profile.id, version, install, std::nullopt, lifecycle);

  std::optional<ManagedLocalLaunchResult> result;
  std::exception_ptr error;
  try {
    auto running = services_.server.ensureRunning(*target, config, warmIfReused);
    result = co_await running;
  } catch (const runtime::CancellationError&) {
    throw;
  } catch (...) {
    error = std::current_exception();
  }
  if (result) {
    setState(result->wasReused ? Lifecycle::readyWarm : Lifecycle::readyCold, std::nullopt,
             lastManifestSource_);
    activeRuntimeAPIKey_ = result->apiKey;
    applyLaunchResult(profile.id, version, *result);
    services_.store.markVerified(LLMProvider::managedLocal);
    logger_.notice("managed_local_activation_ready source=" + trigger + " asset=" + version);
    co_return true;
  }
  const std::string message = describeError(error);
  const auto record = currentRecord(services_.store.managedLocalRuntimeConfig(), profile);
  recordFailure(profile, record, version, classifyActivationError(error), message, true);
  services_.store.setLastError(LLMProvider::managedLocal, message);
  logger_.error("managed_local_activation_failed source=" + trigger + " error=" + message);
  co_return false;
}

runtime::Task<std::optional<LLMPostProcessor::Config>> ManagedLocalCoordinator::formattingConfig(
    bool enabled, double timeoutSeconds) {
  if (!enabled) co_return std::nullopt;
  const bool managedLocal = services_.store.activeProvider() == LLMProvider::managedLocal ||
                            services_.store.configs().contains(LLMProvider::managedLocal);
  if (!managedLocal) co_return std::nullopt;
  auto readying = ensureReady("managed_local_formatting_config");
  if (!co_await readying) co_return std::nullopt;
  const ManagedLocalRuntimeConfig config = services_.store.managedLocalRuntimeConfig();
  if (!config.activeAssetVersion) co_return std::nullopt;
  const auto installed = services_.assets.installedAsset(*config.activeAssetVersion);
  if (!installed) co_return std::nullopt;
  std::string key = activeRuntimeAPIKey_
                        ? *activeRuntimeAPIKey_
                        : services_.store.apiKey(LLMProvider::managedLocal).secret().value_or("");
  co_return LLMPostProcessor::Config{config.baseURLString(),
                                     std::move(key),
                                     std::filesystem::path(installed->modelURLString).filename().string(),
                                     timeoutSeconds,
                                     APIFormat::openAICompatible,
                                     "Bearer",
                                     LLMProvider::managedLocal};
}

}  // namespace tavrin::formatting
