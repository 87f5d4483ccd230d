// What the Ask flow needs from neighbouring concerns that have not landed in this file's
// form yet: the account flows' bearer token, the screen-context status and the capture
// log fields. Each does the least its owner's rules allow.
#include "app/AppState.h"
#include "app/settings/SettingsKeys.h"

namespace tavrin::app {

// The account flows replace this with their refresh ladder; until then the published
// session serves while the account is signed in and the session has not expired.
runtime::Task<std::optional<std::string>> AppState::validBackendSession(std::string reason, bool forceRefresh,
                                                                        bool requireRecentValidation) {
  static_cast<void>(reason);
  static_cast<void>(forceRefresh);
  static_cast<void>(requireRecentValidation);
  const auto session = tavrinBackendSession.get();
  if (tavrinAccountStatus.get() != TavrinAccountStatus::signedIn || !session ||
      session->expiresAt <= main_.clock().now())
    co_return std::nullopt;
  co_return session->accessToken;
}

bool AppState::refreshScreenContextAccessStatus() {
  ScreenContextAccessStatus status = ScreenContextAccessStatus::notSetUp;
  if (screenCapturePermissionProvider_ && screenCapturePermissionProvider_->preflight())
    status = ScreenContextAccessStatus::available;
  else if (defaults().boolean(settings_keys::kScreenContextSetupInitiated, false))
    status = ScreenContextAccessStatus::waitingForSettings;
  if (status == screenContextAccessStatus.get()) return false;
  screenContextAccessStatus = status;
  return true;
}

foundation::DiagnosticLog::Metadata AppState::captureDiagnosticsMetadata(
    foundation::DiagnosticLog::Metadata metadata, const std::optional<CaptureIntent>& intent) const {
  if (recordingAttemptID) metadata["attemptId"] = recordingAttemptID->uuidString();
  if (intent)
    for (auto& [key, value] : intent->diagnosticsMetadata()) metadata[key] = std::move(value);
  return metadata;
}

}  // namespace tavrin::app
