#pragma once
// The install state of the local formatter's model as the user sees it (not installed,
// downloading, ready, failed, ...), with its download progress and failure reason. Stored
// inside the local formatter's runtime configuration. Plain values; any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/JsonCoding.h"
#include "foundation/JsonEnum.h"

namespace tavrin::formatting {

enum class WendleLocalInstallPhase {
  notInstalled,
  awaitingConfirmation,
  downloading,
  verifying,
  ready,
  failed,
  updateAvailable
};

TAVRIN_JSON_ENUM(WendleLocalInstallPhase, notInstalled, awaitingConfirmation, downloading, verifying, ready,
                 failed, updateAvailable)

enum class WendleLocalInstallFailureReason {
  downloadFailed,
  verificationFailed,
  missingModel,
  runtimeUnavailable,
  updateFailed,
  setupInterrupted
};

TAVRIN_JSON_ENUM(WendleLocalInstallFailureReason, downloadFailed, verificationFailed, missingModel,
                 runtimeUnavailable, updateFailed, setupInterrupted)

struct WendleLocalDownloadProgress {
  // From 0 to 1; absent while the total size is unknown.
  std::optional<double> fractionCompleted;
  std::int64_t completedBytes = 0;
  std::optional<std::int64_t> totalBytes;

  bool operator==(const WendleLocalDownloadProgress&) const = default;
  TAVRIN_JSON_FIELDS(WendleLocalDownloadProgress, fractionCompleted, completedBytes, totalBytes)
};

struct WendleLocalInstallState {
  WendleLocalInstallPhase phase = WendleLocalInstallPhase::notInstalled;
  std::optional<std::string> installedAssetVersion;
  std::optional<std::string> availableUpdateVersion;
  std::optional<WendleLocalDownloadProgress> downloadProgress;
  std::optional<WendleLocalInstallFailureReason> failureReason;
  std::optional<std::string> failureMessage;

  // A usable model is installed.
  bool hasInstalledModel() const {
    return phase == WendleLocalInstallPhase::ready || phase == WendleLocalInstallPhase::updateAvailable;
  }

  bool operator==(const WendleLocalInstallState&) const = default;
  TAVRIN_JSON_FIELDS(WendleLocalInstallState, phase, installedAssetVersion, availableUpdateVersion,
                     downloadProgress, failureReason, failureMessage)
};

}  // namespace tavrin::formatting
