#pragma once
// How the managed local formatter stands and what it has installed: the lifecycle state
// and degraded reason shown to the user, where the manifest came from, the record of one
// installed asset ("asset.json"), the installation record ("installation-record.json")
// with its last activation failure, and the launch target handed to the server manager.
// Plain values; any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "formatting/WendleLocalInstallState.h"
#include "foundation/JsonCoding.h"
#include "foundation/JsonEnum.h"

namespace tavrin::formatting {

enum class ManagedLocalLifecycleState {
  notInstalled,
  downloading,
  verifying,
  installedInactive,
  activating,
  warming,
  readyCold,
  readyWarm,
  degraded,
  failed
};

TAVRIN_JSON_ENUM(ManagedLocalLifecycleState, notInstalled, downloading, verifying, installedInactive,
                 activating, warming, readyCold, readyWarm, degraded, failed)

inline bool isReady(ManagedLocalLifecycleState state) {
  return state == ManagedLocalLifecycleState::readyCold || state == ManagedLocalLifecycleState::readyWarm;
}

enum class ManagedLocalDegradedReason {
  downloadFailed,
  verificationFailed,
  manifestUnavailable,
  manifestInvalid,
  missingModel,
  helperMissing,
  helperLaunchFailed,
  healthTimeout,
  warmupFailed,
  activationFailed,
  staleStateRecovered,
  unknown
};

TAVRIN_JSON_ENUM(ManagedLocalDegradedReason, downloadFailed, verificationFailed, manifestUnavailable,
                 manifestInvalid, missingModel, helperMissing, helperLaunchFailed, healthTimeout,
                 warmupFailed, activationFailed, staleStateRecovered, unknown)

// The install failure reason the user sees for a degraded reason.
WendleLocalInstallFailureReason installFailureReason(ManagedLocalDegradedReason reason);

enum class WendleLocalManifestSource { remote, embeddedFallback };

TAVRIN_JSON_ENUM(WendleLocalManifestSource, remote, embeddedFallback)

struct WendleLocalInstalledAsset {
  std::string assetVersion;
  std::string displayVersion;
  // The model file's path (not a URL text).
  std::string modelURLString;
  // Empty when the record was rebuilt from the model file alone.
  std::string sha256;
  std::int64_t bytes = 0;
  foundation::WallTime installedAt{};

  bool operator==(const WendleLocalInstalledAsset&) const = default;
  TAVRIN_JSON_FIELDS(WendleLocalInstalledAsset, assetVersion, displayVersion, modelURLString, sha256, bytes,
                     installedAt)
};

struct WendleLocalActivationFailure {
  ManagedLocalDegradedReason reason = ManagedLocalDegradedReason::unknown;
  std::string message;
  foundation::WallTime occurredAt{};

  bool operator==(const WendleLocalActivationFailure&) const = default;
  TAVRIN_JSON_FIELDS(WendleLocalActivationFailure, reason, message, occurredAt)
};

struct WendleLocalInstallationRecord {
  std::optional<std::string> activeAssetVersion;
  std::optional<std::string> lastKnownGoodAssetVersion;
  std::optional<std::string> previousKnownGoodAssetVersion;
  std::optional<std::string> candidateAssetVersion;
  std::optional<WendleLocalManifestSource> lastManifestSource;
  std::optional<foundation::WallTime> lastSuccessfulActivationAt;
  std::optional<WendleLocalActivationFailure> lastActivationFailure;

  bool operator==(const WendleLocalInstallationRecord&) const = default;
  TAVRIN_JSON_FIELDS(WendleLocalInstallationRecord, activeAssetVersion, lastKnownGoodAssetVersion,
                     previousKnownGoodAssetVersion, candidateAssetVersion, lastManifestSource,
                     lastSuccessfulActivationAt, lastActivationFailure)
};

// What the server manager starts: a profile and one installed asset of it.
struct ManagedLocalLaunchTarget {
  std::string profileID;
  WendleLocalInstalledAsset asset;
};

}  // namespace tavrin::formatting
