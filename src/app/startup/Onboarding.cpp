// Onboarding: the stored checkpoint, the step the set-up dashboard opens on, completion (which
// arms dictation) and the quick start, the set-up poll, and the set-up windows.
#include <array>
#include "app/AppState.h"
#include "app/account/Account.h"

#include "app/settings/SettingsKeys.h"
#include "app/speech/SpeechModel.h"
#include "app/startup/Permissions.h"

namespace tavrin::app {
namespace {

constexpr const char* kOnboardingCheckpointKey = "onboarding.checkpoint";
constexpr const char* kAcknowledgedQuickStartKey = "onboarding.acknowledgedQuickStart";
constexpr double kSetupPollIntervalSeconds = 1.0;
constexpr std::array kOnboardingCheckpoints = {
    AppState::OnboardingCheckpoint::account, AppState::OnboardingCheckpoint::coreAccess,
    AppState::OnboardingCheckpoint::screenAccess, AppState::OnboardingCheckpoint::quickStart,
    AppState::OnboardingCheckpoint::complete};

// Absent and unknown checkpoints count as the earliest.
bool isBeforeQuickStart(std::optional<AppState::OnboardingCheckpoint> checkpoint) {
  return !checkpoint || *checkpoint < AppState::OnboardingCheckpoint::quickStart;
}

}  // namespace

std::string_view AppState::onboardingCheckpointName(OnboardingCheckpoint checkpoint) {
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

std::optional<AppState::OnboardingCheckpoint> AppState::storedOnboardingCheckpoint() const {
  const auto stored = defaults().string(kOnboardingCheckpointKey);
  if (!stored) return std::nullopt;
  for (const auto checkpoint : kOnboardingCheckpoints)
    if (onboardingCheckpointName(checkpoint) == *stored) return checkpoint;
  return std::nullopt;
}

void AppState::writeOnboardingCheckpoint(OnboardingCheckpoint checkpoint) {
  defaults().setString(kOnboardingCheckpointKey, std::string(onboardingCheckpointName(checkpoint)));
}

// Without a backend no account can exist, so the account step is left out.
AppState::OnboardingCheckpoint AppState::resolveOnboardingStep() const {
  if (account().tavrinAppConfig() && !account().tavrinAccount.get()) return OnboardingCheckpoint::account;
  if (!hasRequiredSetupAccess()) return OnboardingCheckpoint::coreAccess;
  const auto stored = storedOnboardingCheckpoint();
  if (isBeforeQuickStart(stored)) return OnboardingCheckpoint::screenAccess;
  return *stored;
}

bool AppState::advanceToQuickStart() {
  if (isRunningForPreviews()) return true;
  if (isBeforeQuickStart(storedOnboardingCheckpoint()))
    writeOnboardingCheckpoint(OnboardingCheckpoint::quickStart);
  if (!defaults().boolean(settings_keys::kHasCompletedOnboarding, false)) return completeOnboarding();
  return false;
}

bool AppState::completeOnboarding() {
  if (!hasRequiredSetupAccess()) {
    if (account().tavrinAppConfig() && !account().tavrinAccount.get())
      account().showAccountNotice("Sign in to your Tavrin account to finish setup.");
    return false;
  }
  if (setupPermissionTimer_) setupPermissionTimer_->invalidate();
  setupPermissionTimer_.reset();
  if (!std::holds_alternative<ModelWarmupStatus::Ready>(speechModel_->modelWarmupStatus.get().value))
    logInfo("onboarding.completed_model_pending", "Completed onboarding before speech model finished warming",
            "app", {{"modelStatus", speechModel_->speechModelStatusSummary()}});
  defaults().setBool(settings_keys::kHasCompletedOnboarding, true);
  defaults().remove(settings_keys::kScreenContextReturnToSetup);
  screenContextSetupReturnPending = false;
  bootstrap();
  return true;
}

void AppState::completeQuickStart() {
  if (!defaults().boolean(settings_keys::kHasCompletedOnboarding, false) && !completeOnboarding()) return;
  defaults().setBool(kAcknowledgedQuickStartKey, true);
  if (storedOnboardingCheckpoint() != OnboardingCheckpoint::complete)
    writeOnboardingCheckpoint(OnboardingCheckpoint::complete);
  if (const auto window = setupWindow_) window->close();
}

void AppState::pollSetupPermissions() {
  const bool hadAccessibility = permissions_->isAccessibilityGranted.get();
  const bool hadMicrophone = permissions_->micPermissionGranted.get();
  const bool hadScreenContext = screenContextAccessStatus.get() == ScreenContextAccessStatus::available;
  permissions_->refreshPermissions();
  if (!hadAccessibility && permissions_->isAccessibilityGranted.get())
    logInfo("permission.accessibility.granted_onboarding",
            "X11 input access became available during onboarding", "permission");
  if (!hadMicrophone && permissions_->micPermissionGranted.get())
    logInfo("permission.microphone.granted_onboarding", "Microphone permission granted during onboarding",
            "permission");
  if (!hadScreenContext && screenContextAccessStatus.get() == ScreenContextAccessStatus::available) {
    logInfo("permission.screen_context.granted_onboarding",
            "Screen context permission granted during onboarding", "permission");
    validateScreenContextCapture("setup_poll");
  }
}

bool AppState::shouldShowQuickStart() const {
  return defaults().boolean(settings_keys::kHasCompletedOnboarding, false) &&
         !defaults().boolean(kAcknowledgedQuickStartKey, false) && !screenContextSetupReturnPending.get();
}

void AppState::showSetupWindow() {
  screenContextSetupPresentationID = foundation::Uuid::random(foundation::SystemRandomSource::shared());
  if (defaults().boolean(settings_keys::kHasCompletedOnboarding, false)) {
    showAccessSetupWindow();
  } else {
    showOnboardingWindow();
  }
  if (setupWindow_) setupWindow_->orderFront();
}

void AppState::showOnboardingWindow() { presentSetupWindow(SetupWindowKind::onboarding); }

void AppState::showQuickStartWindow() { presentSetupWindow(SetupWindowKind::quickStart); }

void AppState::showAccessSetupWindow() { presentSetupWindow(SetupWindowKind::accessSetup); }

void AppState::presentSetupWindow(SetupWindowKind kind) {
  if (!windows_) return;
  if (setupWindow_ && setupWindow_->isVisible()) return;
  closeSetupWindow();
  // The close report is handled on a later turn, with the window it came from.
  auto holder = std::make_shared<std::weak_ptr<SetupWindow>>();
  auto window = windows_->presentSetupWindow(kind, [weak = weak_from_this(), holder, &main = main_] {
    main.post([weak, holder] {
      auto self = weak.lock();
      auto closing = holder->lock();
      if (self && closing) self->handleSetupWindowClosed(closing);
    });
  });
  *holder = window;
  setupWindow_ = std::move(window);
  if (kind != SetupWindowKind::quickStart)
    scheduleStartupTimer(setupPermissionTimer_, kSetupPollIntervalSeconds, &AppState::pollSetupPermissions);
  if (application_) application_->activate();
}

void AppState::finishScreenContextSetup() {
  screenContextSetupPresentationID = std::nullopt;
  defaults().remove(settings_keys::kScreenContextReturnToSetup);
  screenContextSetupReturnPending = false;
  if (const auto window = setupWindow_) window->close();
}

void AppState::finishQuickStart() {
  if (const auto window = setupWindow_) window->close();
}

void AppState::closeSetupWindow() { setupWindow_.reset(); }

void AppState::handleSetupWindowClosed(const std::shared_ptr<SetupWindow>& window) {
  if (!window || window != setupWindow_) return;
  switch (window->kind()) {
    case SetupWindowKind::onboarding: {
      closeSetupWindow();
      const auto stored = storedOnboardingCheckpoint();
      if (isBeforeQuickStart(stored)) return;
      if (defaults().boolean(settings_keys::kHasCompletedOnboarding, false)) {
        defaults().setBool(kAcknowledgedQuickStartKey, true);
        if (stored != OnboardingCheckpoint::complete)
          writeOnboardingCheckpoint(OnboardingCheckpoint::complete);
      } else if (hasRequiredSetupAccess()) {
        completeQuickStart();
      }
      return;
    }
    case SetupWindowKind::quickStart:
      defaults().setBool(kAcknowledgedQuickStartKey, true);
      closeSetupWindow();
      return;
    case SetupWindowKind::accessSetup:
      screenContextSetupPresentationID = std::nullopt;
      defaults().remove(settings_keys::kScreenContextReturnToSetup);
      screenContextSetupReturnPending = false;
      closeSetupWindow();
      return;
  }
}

}  // namespace tavrin::app
