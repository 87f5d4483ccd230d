// Accessibility and the microphone: the permission refresh, the microphone check and its
// poll, the revocation poll and the desktop's settings pages.
#include "app/startup/Permissions.h"

#include <chrono>

#include "app/settings/SettingsKeys.h"

namespace tavrin::app {
namespace {

constexpr double kMicrophonePollIntervalSeconds = 2.0;
constexpr double kPermissionRevocationIntervalSeconds = 3.0;

runtime::Duration permissionPollInterval(double seconds) {
  return std::chrono::duration_cast<runtime::Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

Permissions::Permissions(Services services, PermissionsNeighbours& neighbours)
    : isAccessibilityGranted(services.main,
                             services.accessibilityTrust && services.accessibilityTrust->isProcessTrusted()),
      micPermissionGranted(services.main, false),
      main_(services.main),
      defaults_(services.defaults),
      log_(std::move(services.log)),
      accessibilityTrust_(std::move(services.accessibilityTrust)),
      microphonePermissionProvider_(std::move(services.microphonePermissionProvider)),
      systemSettings_(std::move(services.systemSettings)),
      neighbours_(neighbours) {}

void Permissions::teardown() {
  if (permissionRevocationTimer_) permissionRevocationTimer_->invalidate();
  if (micPermissionTimer_) micPermissionTimer_->invalidate();
}

void Permissions::refreshPermissions() {
  const bool accessibility =
      isProcessTrusted() || neighbours_.isKeyListenerActive() || neighbours_.canStartKeyListener();
  const bool microphone = microphoneAuthorization() == audio::MicrophoneAuthorization::authorized;
  updatePermissionFlags(accessibility, microphone);
  neighbours_.refreshScreenContextAccessStatus();
}

std::string Permissions::accessibilityRefusalReason() const {
  if (isAccessibilityGranted.get() || !accessibilityTrust_) return {};
  return accessibilityTrust_->refusalReason();
}

bool Permissions::isProcessTrusted() const {
  return accessibilityTrust_ && accessibilityTrust_->isProcessTrusted();
}

audio::MicrophoneAuthorization Permissions::microphoneAuthorization() const {
  return microphonePermissionProvider_->authorizationStatus();
}

bool Permissions::updatePermissionFlags(bool accessibility, bool microphone) {
  bool changed = false;
  if (isAccessibilityGranted.get() != accessibility) {
    isAccessibilityGranted = accessibility;
    changed = true;
  }
  if (micPermissionGranted.get() != microphone) {
    micPermissionGranted = microphone;
    changed = true;
  }
  return changed;
}

void Permissions::checkMicrophonePermission(bool prompt) {
  const auto status = microphoneAuthorization();
  log_.info("permission.microphone.status", "Microphone permission status checked", kPermissionLogCategory,
            {{"status", std::string(audio::microphoneAuthorizationName(status))}});
  switch (status) {
    case audio::MicrophoneAuthorization::restricted:
    case audio::MicrophoneAuthorization::denied:
      micPermissionGranted = false;
      neighbours_.setErrorMessage(std::string(kMicrophoneRequiredMessage));
      startMicrophonePermissionPolling();
      neighbours_.refreshReadinessState();
      return;
    case audio::MicrophoneAuthorization::notDetermined:
      // The sound server never asks the user, so a prompt is the same check: nothing to wait for.
      (void)prompt;
      stopMicrophonePermissionPolling();
      micPermissionGranted = false;
      neighbours_.setErrorMessage(std::nullopt);
      neighbours_.refreshReadinessState();
      log_.info("permission.microphone.not_determined_no_prompt",
                "Microphone permission is not determined; waiting for explicit user action",
                kPermissionLogCategory);
      return;
    case audio::MicrophoneAuthorization::authorized:
      stopMicrophonePermissionPolling();
      micPermissionGranted = true;
      neighbours_.setErrorMessage(std::nullopt);
      neighbours_.refreshReadinessState();
      return;
  }
}

void Permissions::startMicrophonePermissionPolling() {
  stopMicrophonePermissionPolling();
  micPermissionTimer_ = main_.scheduleRepeating(
      permissionPollInterval(kMicrophonePollIntervalSeconds), [weak = self_](runtime::Timer& timer) {
        auto self = weak.lock();
        if (!self) {
          timer.invalidate();
          return;
        }
        if (self->microphoneAuthorization() != audio::MicrophoneAuthorization::authorized) return;
        timer.invalidate();
        self->stopMicrophonePermissionPolling();
        self->micPermissionGranted = true;
        self->neighbours_.setErrorMessage(std::nullopt);
        self->neighbours_.refreshReadinessState();
        self->log_.info("permission.microphone.granted_later", "Microphone permission granted while polling",
                        kPermissionLogCategory);
      });
}

void Permissions::stopMicrophonePermissionPolling() {
  if (micPermissionTimer_) micPermissionTimer_->invalidate();
  micPermissionTimer_.reset();
}

bool Permissions::openSystemSettingsURL(const std::string& url, std::string_view eventCode) {
  if (url.empty()) return false;
  if (systemSettings_ && systemSettings_->openURL(url)) {
    log_.info(eventCode, "Opened desktop settings page", kPermissionLogCategory, {{"url", url}});
    return true;
  }
  log_.error(std::string(eventCode) + ".failed", "Failed to open desktop settings page",
             kPermissionLogCategory, {{"url", url}});
  return false;
}

void Permissions::checkPermissionRevocation() {
  if (!defaults_.boolean(settings_keys::kHasCompletedOnboarding, false)) return;
  const bool hadAccessibility = isAccessibilityGranted.get();
  const bool hadMicrophone = micPermissionGranted.get();
  refreshPermissions();
  const bool accessibilityLost = hadAccessibility && !isAccessibilityGranted.get();
  const bool microphoneLost = hadMicrophone && !micPermissionGranted.get();
  if (accessibilityLost || microphoneLost)
    neighbours_.cancelCaptureForRevokedPermission(accessibilityLost, microphoneLost);
  if (accessibilityLost) {
    neighbours_.stopKeyListener();
    log_.warning("permission.accessibility.revoked_mid_session",
                 "X11 input access lost during active session; showing pill warning", kPermissionLogCategory);
  }
  if (microphoneLost)
    log_.warning("permission.microphone.revoked_mid_session",
                 "Microphone permission revoked during active session; showing pill warning",
                 kPermissionLogCategory);
  if (!hadAccessibility && isAccessibilityGranted.get() && !neighbours_.isKeyListenerActive())
    neighbours_.startKeyListener();
  if (!hadMicrophone && micPermissionGranted.get()) {
    stopMicrophonePermissionPolling();
    neighbours_.setErrorMessage(std::nullopt);
    log_.info("permission.microphone.recovered_mid_session",
              "Microphone permission restored during active session", kPermissionLogCategory);
  }
  neighbours_.refreshReadinessState();
}

void Permissions::startPermissionRevocationPolling() {
  if (permissionRevocationTimer_) permissionRevocationTimer_->invalidate();
  permissionRevocationTimer_ = main_.scheduleRepeating(
      permissionPollInterval(kPermissionRevocationIntervalSeconds), [weak = self_](runtime::Timer&) {
        if (auto self = weak.lock()) self->checkPermissionRevocation();
      });
}

}  // namespace tavrin::app
