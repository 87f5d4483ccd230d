// Screen context: whether a picture of the screen can be taken, the set-up requests (the
// same check on this desktop: there is no grant to ask for and no settings page), and one
// real capture of the main display that proves it works.
#include "app/settings/SettingsKeys.h"
#include "app/startup/Onboarding.h"
#include "app/startup/Permissions.h"
#include "foundation/LogWriter.h"
#include "foundation/ProcessEnvironment.h"
#include "insertion/ActiveWindowScreenshotCapture.h"

namespace tavrin::app {

void Onboarding::hydrateScreenContext() {
  screenContextSettingsOpened = defaults_.boolean(settings_keys::kScreenContextSettingsOpened, false);
  screenContextSetupReturnPending = defaults_.boolean(settings_keys::kScreenContextReturnToSetup, false);
  refreshScreenContextAccessStatus();
}

bool Onboarding::refreshScreenContextAccessStatus() {
  ScreenContextAccessStatus next = ScreenContextAccessStatus::notSetUp;
  if (screenCapturePermissionProvider_ && screenCapturePermissionProvider_->preflight()) {
    next = ScreenContextAccessStatus::available;
  } else if (defaults_.boolean(settings_keys::kScreenContextSetupInitiated, false)) {
    next = ScreenContextAccessStatus::waitingForSettings;
  }
  if (next == screenContextAccessStatus.get()) return false;
  screenContextAccessStatus = next;
  return true;
}

void Onboarding::requestScreenContextPermission() {
  defaults_.setBool(settings_keys::kScreenContextSetupInitiated, true);
  defaults_.setBool(settings_keys::kScreenContextReturnToSetup, true);
  screenContextSetupReturnPending = true;
  log_.info("permission.screen_context.request_started", "Screen context permission request started",
            "permission");
  refreshScreenContextAccessStatus();
  if (screenContextAccessStatus.get() == ScreenContextAccessStatus::available) {
    log_.info("permission.screen_context.granted", "Screen context permission is available", "permission");
    validateScreenContextCapture("permission_request");
  } else {
    screenContextAccessStatus = ScreenContextAccessStatus::waitingForSettings;
    log_.info("permission.screen_context.request_deferred", "Screen context needs a readable X11 screen",
              "permission");
  }
  if (setupWindow_ && setupWindow_->isVisible()) setupWindow_->orderFront();
}

void Onboarding::openScreenContextSettings() {
  defaults_.setBool(settings_keys::kScreenContextSetupInitiated, true);
  defaults_.setBool(settings_keys::kScreenContextSettingsOpened, true);
  defaults_.setBool(settings_keys::kScreenContextReturnToSetup, true);
  screenContextSetupReturnPending = true;
  screenContextSettingsOpened = true;
  screenContextAccessStatus = ScreenContextAccessStatus::waitingForSettings;
  permissions_.openSystemSettingsURL(Permissions::kScreenCaptureSettingsURL,
                                     "permission.callout.open_screen_context_settings");
}

void Onboarding::validateScreenContextCapture(std::string_view trigger) {
  if (screenContextAccessStatus.get() != ScreenContextAccessStatus::available ||
      !screenContextSetupReturnPending.get())
    return;
  if (foundation::isHostedByTestRunner() || screenContextCaptureValidationTask_) return;
  const foundation::DiagnosticLog::Metadata metadata{{"trigger", std::string(trigger)}};
  log_.info("permission.screen_context.capture_validation_started",
            "Screen context capture validation started", "permission", metadata);
  screenContextCaptureValidationFailed = false;
  screenContextCaptureValidationTask_ = runtime::spawn(
      main_,
      [weak = self_, metadata, source = displayImageSource_, &background = background_,
       permission = screenCapturePermissionProvider_, log = log_.writer()]() -> runtime::Task<> {
        bool succeeded = false;
        if (source && permission && permission->preflight()) {
          auto capture = insertion::ActiveWindowScreenshotCapture::captureDisplayImage(source, background,
                                                                                       std::nullopt, log);
          const auto image = co_await capture;
          succeeded = image && !insertion::ActiveWindowScreenshotCapture::looksBlank(*image);
        }
        auto self = weak.lock();
        if (!self) co_return;
        self->screenContextCaptureValidationTask_.reset();
        self->screenContextCaptureValidationFailed = !succeeded;
        if (succeeded) {
          self->defaults_.remove(settings_keys::kScreenContextReturnToSetup);
          self->screenContextSetupReturnPending = false;
          self->log_.info("permission.screen_context.capture_validation_succeeded",
                          "Screen context capture validation succeeded", "permission", metadata);
        } else {
          self->log_.warning("permission.screen_context.capture_validation_failed",
                             "Screen context capture validation failed", "permission", metadata);
        }
      });
}

}  // namespace tavrin::app
