#pragma once
// Onboarding and screen context: the stored checkpoint and the step the set-up dashboard opens
// on, completion (which arms dictation) and the quick start, the set-up windows and their
// permission poll, and the screen-context access with its published status, its set-up
// requests and one real capture that proves it works. It owns the set-up window, the poll's
// timer, the validation task, the screen-capture permission and the display image source; it
// needs the main loop and a background executor, the settings store, the log, the app shell's
// windows and activation, the permissions, and its neighbours (OnboardingNeighbours.h).
// Main executor only; owned by the app state.

#include <memory>
#include <optional>
#include <string_view>

#include "app/desktop/DesktopSeams.h"
#include "app/startup/OnboardingNeighbours.h"
#include "foundation/EventLog.h"
#include "foundation/LogWriter.h"
#include "foundation/UserDefaults.h"
#include "foundation/Uuid.h"
#include "insertion/DisplayImageSource.h"
#include "runtime/Published.h"
#include "runtime/RunLoop.h"
#include "runtime/Spawn.h"
#include "runtime/Task.h"

namespace tavrin::app {

class Permissions;

class Onboarding final {
 public:
  struct Services {
    runtime::RunLoop& main;
    runtime::Executor& background;
    foundation::UserDefaults& defaults;
    foundation::LogWriter log;
    std::shared_ptr<AppWindows> windows;
    std::shared_ptr<ApplicationActivity> application;
    std::shared_ptr<ScreenCapturePermissionProviding> screenCapturePermission;
    std::shared_ptr<insertion::DisplayImageSource> displayImageSource;
    Permissions& permissions;
  };
  // The furthest onboarding step reached, stored as its name under "onboarding.checkpoint".
  enum class OnboardingCheckpoint { account, coreAccess, screenAccess, quickStart, complete };

  Onboarding(Services services, OnboardingNeighbours& neighbours);
  Onboarding(const Onboarding&) = delete;
  Onboarding& operator=(const Onboarding&) = delete;
  // The handle the window's close report and the validation hold: one sharing its owner's
  // lifetime. Set once, before any window or validation.
  void setLifetime(std::weak_ptr<Onboarding> self) { self_ = std::move(self); }
  // Stops the set-up poll and the validation; run once, by the owner's teardown.
  void teardown();

  // ---- Published (written here).
  runtime::Published<ScreenContextAccessStatus> screenContextAccessStatus;
  runtime::Published<bool> screenContextSettingsOpened;
  runtime::Published<bool> screenContextSetupReturnPending;
  runtime::Published<std::optional<foundation::Uuid>> screenContextSetupPresentationID;
  runtime::Published<bool> screenContextCaptureValidationFailed;

  // ---- The checkpoint and the steps.
  static std::string_view onboardingCheckpointName(OnboardingCheckpoint checkpoint);
  // The stored checkpoint; none when absent or unknown.
  std::optional<OnboardingCheckpoint> storedOnboardingCheckpoint() const;
  void writeOnboardingCheckpoint(OnboardingCheckpoint checkpoint);
  OnboardingCheckpoint resolveOnboardingStep() const;
  bool advanceToQuickStart();
  bool completeOnboarding();
  void completeQuickStart();
  void pollSetupPermissions();
  bool shouldShowQuickStart() const;

  // ---- The set-up windows.
  void showSetupWindow();
  void showOnboardingWindow();
  void showQuickStartWindow();
  void showAccessSetupWindow();
  void finishScreenContextSetup();
  void finishQuickStart();
  // Forgets the current set-up window without closing it.
  void closeSetupWindow();
  void handleSetupWindowClosed(const std::shared_ptr<SetupWindow>& window);
  const std::shared_ptr<SetupWindow>& setupWindow() const { return setupWindow_; }

  // ---- Screen context (the same check on this desktop: there is no grant to ask for and no
  // settings page).
  // The stored set-up state, then the status; at launch.
  void hydrateScreenContext();
  bool refreshScreenContextAccessStatus();
  void requestScreenContextPermission();
  void openScreenContextSettings();
  void validateScreenContextCapture(std::string_view trigger);
  bool isValidatingScreenContextCapture() const { return screenContextCaptureValidationTask_.has_value(); }

 private:
  void presentSetupWindow(SetupWindowKind kind);

  runtime::RunLoop& main_;
  runtime::Executor& background_;
  foundation::UserDefaults& defaults_;
  foundation::EventLog log_;
  std::shared_ptr<AppWindows> windows_;
  std::shared_ptr<ApplicationActivity> application_;
  std::shared_ptr<ScreenCapturePermissionProviding> screenCapturePermissionProvider_;
  std::shared_ptr<insertion::DisplayImageSource> displayImageSource_;
  Permissions& permissions_;
  OnboardingNeighbours& neighbours_;
  std::weak_ptr<Onboarding> self_;
  std::shared_ptr<SetupWindow> setupWindow_;
  std::optional<runtime::Timer> setupPermissionTimer_;
  std::optional<runtime::TaskHandle<>> screenContextCaptureValidationTask_;
};

}  // namespace tavrin::app
