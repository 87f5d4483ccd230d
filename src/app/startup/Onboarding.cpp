// Onboarding: the stored checkpoint, the step the set-up dashboard opens on, completion (which
// arms dictation) and the quick start, the set-up poll, and the set-up windows.
#include <array>
#include <chrono>

#include "app/settings/SettingsKeys.h"
#include "app/startup/Onboarding.h"
#include "app/startup/Permissions.h"
#include "foundation/RandomSource.h"

namespace tavrin::app {
namespace {

constexpr const char* kOnboardingCheckpointKey = "onboarding.checkpoint";
constexpr const char* kAcknowledgedQuickStartKey = "onboarding.acknowledgedQuickStart";
constexpr double kSetupPollIntervalSeconds = 1.0;
constexpr std::array kOnboardingCheckpoints = {
    Onboarding::OnboardingCheckpoint::account, Onboarding::OnboardingCheckpoint::coreAccess,
    Onboarding::OnboardingCheckpoint::screenAccess, Onboarding::OnboardingCheckpoint::quickStart,
    Onboarding::OnboardingCheckpoint::complete};

// Absent and unknown checkpoints count as the earliest.
bool isBeforeQuickStart(std::optional<Onboarding::OnboardingCheckpoint> checkpoint) {
  return !checkpoint || *checkpoint < Onboarding::OnboardingCheckpoint::quickStart;
}

}  // namespace

Onboarding::Onboarding(Services services, OnboardingNeighbours& neighbours)
    : screenContextAccessStatus(services.main, ScreenContextAccessStatus::notSetUp),
      screenContextSettingsOpened(services.main, false),
      screenContextSetupReturnPending(services.main, false),
      screenContextSetupPresentationID(services.main, std::nullopt),
      screenContextCaptureValidationFailed(services.main, false),
      main_(services.main),
      background_(services.background),
      defaults_(services.defaults),
      log_(std::move(services.log)),
      windows_(std::move(services.windows)),
      application_(std::move(services.application)),
      screenCapturePermissionProvider_(std::move(services.screenCapturePermission)),
      displayImageSource_(std::move(services.displayImageSource)),
      permissions_(services.permissions),
      neighbours_(neighbours) {}

void Onboarding::teardown() {
  if (setupPermissionTimer_) setupPermissionTimer_->invalidate();
  if (screenContextCaptureValidationTask_) screenContextCaptureValidationTask_->cancel();
}

std::string_view Onboarding::onboardingCheckpointName(OnboardingCheckpoint checkpoint) {
  switch (checkpoint) {
    case OnboardingCheckpoint::account:
      return "account";
    case OnboardingCheckpoint::coreAccess:
      return "coreAccess";
    case OnboardingCheckpoint::screenAccess:
      return "screenAccess";
    case OnboardingCheckpoint::quickStart:
      return "quickStart";
    case OnboardingCheckpoint::complete:
      return "complete";
  }
  return "";
}

std::optional<Onboarding::OnboardingCheckpoint> Onboarding::storedOnboardingCheckpoint() const {
  const auto stored = defaults_.string(kOnboardingCheckpointKey);
  if (!stored) return std::nullopt;
  for (const auto checkpoint : kOnboardingCheckpoints)
    if (onboardingCheckpointName(checkpoint) == *stored) return checkpoint;
  return std::nullopt;
}

void Onboarding::writeOnboardingCheckpoint(OnboardingCheckpoint checkpoint) {
  defaults_.setString(kOnboardingCheckpointKey, std::string(onboardingCheckpointName(checkpoint)));
}

// Without a backend no account can exist, so the account step is left out.
Onboarding::OnboardingCheckpoint Onboarding::resolveOnboardingStep() const {
  if (neighbours_.needsAccountSignIn()) return OnboardingCheckpoint::account;
  if (!neighbours_.hasRequiredSetupAccess()) return OnboardingCheckpoint::coreAccess;
  const auto stored = storedOnboardingCheckpoint();
  if (isBeforeQuickStart(stored)) return OnboardingCheckpoint::screenAccess;
  return *stored;
}

bool Onboarding::advanceToQuickStart() {
  if (neighbours_.isRunningForPreviews()) return true;
  if (isBeforeQuickStart(storedOnboardingCheckpoint()))
    writeOnboardingCheckpoint(OnboardingCheckpoint::quickStart);
  if (!defaults_.boolean(settings_keys::kHasCompletedOnboarding, false)) return completeOnboarding();
  return false;
}

bool Onboarding::completeOnboarding() {
  if (!neighbours_.hasRequiredSetupAccess()) {
    if (neighbours_.needsAccountSignIn())
      neighbours_.showAccountNotice("Sign in to your Tavrin account to finish setup.");
    return false;
  }
  if (setupPermissionTimer_) setupPermissionTimer_->invalidate();
  setupPermissionTimer_.reset();
  if (const auto pending = neighbours_.pendingSpeechModelStatus())
    log_.info("onboarding.completed_model_pending",
              "Completed onboarding before speech model finished warming", "app",
              {{"modelStatus", *pending}});
  defaults_.setBool(settings_keys::kHasCompletedOnboarding, true);
  defaults_.remove(settings_keys::kScreenContextReturnToSetup);
  screenContextSetupReturnPending = false;
  neighbours_.bootstrap();
  return true;
}

void Onboarding::completeQuickStart() {
  if (!defaults_.boolean(settings_keys::kHasCompletedOnboarding, false) && !completeOnboarding()) return;
  defaults_.setBool(kAcknowledgedQuickStartKey, true);
  if (storedOnboardingCheckpoint() != OnboardingCheckpoint::complete)
    writeOnboardingCheckpoint(OnboardingCheckpoint::complete);
  if (const auto window = setupWindow_) window->close();
}

void Onboarding::pollSetupPermissions() {
  const bool hadAccessibility = permissions_.isAccessibilityGranted.get();
  const bool hadMicrophone = permissions_.micPermissionGranted.get();
  const bool hadScreenContext = screenContextAccessStatus.get() == ScreenContextAccessStatus::available;
  permissions_.refreshPermissions();
  if (!hadAccessibility && permissions_.isAccessibilityGranted.get())
    log_.info("permission.accessibility.granted_onboarding",
              "X11 input access became available during onboarding", "permission");
  if (!hadMicrophone && permissions_.micPermissionGranted.get())
    log_.info("permission.microphone.granted_onboarding", "Microphone permission granted during onboarding",
              "permission");
  if (!hadScreenContext && screenContextAccessStatus.get() == ScreenContextAccessStatus::available) {
    log_.info("permission.screen_context.granted_onboarding",
              "Screen context permission granted during onboarding", "permission");
    validateScreenContextCapture("setup_poll");
  }
}

bool Onboarding::shouldShowQuickStart() const {
  return defaults_.boolean(settings_keys::kHasCompletedOnboarding, false) &&
         !defaults_.boolean(kAcknowledgedQuickStartKey, false) && !screenContextSetupReturnPending.get();
}

void Onboarding::showSetupWindow() {
  screenContextSetupPresentationID = foundation::Uuid::random(foundation::SystemRandomSource::shared());
  if (defaults_.boolean(settings_keys::kHasCompletedOnboarding, false)) {
    showAccessSetupWindow();
  } else {
    showOnboardingWindow();
  }
  if (setupWindow_) setupWindow_->orderFront();
}

void Onboarding::showOnboardingWindow() { presentSetupWindow(SetupWindowKind::onboarding); }

void Onboarding::showQuickStartWindow() { presentSetupWindow(SetupWindowKind::quickStart); }

void Onboarding::showAccessSetupWindow() { presentSetupWindow(SetupWindowKind::accessSetup); }

void Onboarding::presentSetupWindow(SetupWindowKind kind) {
  if (!windows_) return;
  if (setupWindow_ && setupWindow_->isVisible()) return;
  closeSetupWindow();
  // The close report is handled on a later turn, with the window it came from.
  auto holder = std::make_shared<std::weak_ptr<SetupWindow>>();
  auto window = windows_->presentSetupWindow(kind, [weak = self_, holder, &main = main_] {
    main.post([weak, holder] {
      auto self = weak.lock();
      auto closing = holder->lock();
      if (self && closing) self->handleSetupWindowClosed(closing);
    });
  });
  *holder = window;
  setupWindow_ = std::move(window);
  if (kind != SetupWindowKind::quickStart) {
    if (setupPermissionTimer_) setupPermissionTimer_->invalidate();
    setupPermissionTimer_ =
        main_.scheduleRepeating(std::chrono::duration_cast<runtime::Duration>(
                                    std::chrono::duration<double>(kSetupPollIntervalSeconds)),
                                [weak = self_](runtime::Timer&) {
                                  if (auto self = weak.lock()) self->pollSetupPermissions();
                                });
  }
  if (application_) application_->activate();
}

void Onboarding::finishScreenContextSetup() {
  screenContextSetupPresentationID = std::nullopt;
  defaults_.remove(settings_keys::kScreenContextReturnToSetup);
  screenContextSetupReturnPending = false;
  if (const auto window = setupWindow_) window->close();
}

void Onboarding::finishQuickStart() {
  if (const auto window = setupWindow_) window->close();
}

void Onboarding::closeSetupWindow() { setupWindow_.reset(); }

void Onboarding::handleSetupWindowClosed(const std::shared_ptr<SetupWindow>& window) {
  if (!window || window != setupWindow_) return;
  switch (window->kind()) {
    case SetupWindowKind::onboarding: {
      closeSetupWindow();
      const auto stored = storedOnboardingCheckpoint();
      if (isBeforeQuickStart(stored)) return;
      if (defaults_.boolean(settings_keys::kHasCompletedOnboarding, false)) {
        defaults_.setBool(kAcknowledgedQuickStartKey, true);
        if (stored != OnboardingCheckpoint::complete)
          writeOnboardingCheckpoint(OnboardingCheckpoint::complete);
      } else if (neighbours_.hasRequiredSetupAccess()) {
        completeQuickStart();
      }
      return;
    }
    case SetupWindowKind::quickStart:
      defaults_.setBool(kAcknowledgedQuickStartKey, true);
      closeSetupWindow();
      return;
    case SetupWindowKind::accessSetup:
      screenContextSetupPresentationID = std::nullopt;
      defaults_.remove(settings_keys::kScreenContextReturnToSetup);
      screenContextSetupReturnPending = false;
      closeSetupWindow();
      return;
  }
}

}  // namespace tavrin::app
