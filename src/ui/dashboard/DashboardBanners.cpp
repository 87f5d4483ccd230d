#include "ui/dashboard/DashboardBanners.h"

#include <variant>

#include "app/AppState.h"
#include "app/library/UnsavedChanges.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/speech/SpeechModel.h"
#include "app/startup/Permissions.h"
#include "ui/setup/SetupText.h"

namespace tavrin::ui::dashboard {
namespace {

std::optional<DashboardBanner> hotkeysPausedBanner(app::AppState& appState) {
  const auto& protection = appState.shortcuts().hotkeyProtectionState.get();
  if (!protection) return std::nullopt;
  if (protection->requiresRestart)
    return DashboardBanner{DashboardBanner::Kind::hotkeysPaused,
                           "Tavrin couldn't restore its keyboard shortcut. Restart Tavrin to fix this.",
                           "Restart Tavrin", [&appState] { appState.restartApp(); }};
  return DashboardBanner{
      DashboardBanner::Kind::hotkeysPaused,
      "Tavrin's shortcuts are paused after a system slowdown. They'll come back automatically" +
          protection->resumeDescription() + ".",
      "Resume Now", [&appState] { appState.shortcuts().resumeHotkeysAfterProtectivePause(false); }};
}

std::optional<DashboardBanner> permissionsBanner(app::AppState& appState) {
  std::string text;
  if (!appState.permissions().isAccessibilityGranted.get()) text = setup::kAccessibilityMissingText;
  if (!appState.permissions().micPermissionGranted.get())
    text += (text.empty() ? "" : " ") + std::string(app::Permissions::kMicrophoneRequiredMessage);
  if (text.empty()) return std::nullopt;
  return DashboardBanner{DashboardBanner::Kind::permissions, std::move(text), "Check Again", [&appState] {
                           appState.permissions().refreshPermissions();
                           appState.permissions().checkMicrophonePermission(true);
                         }};
}

std::optional<DashboardBanner> speechModelBanner(app::AppState& appState) {
  auto text = appState.speechModel().speechModelWarmupProgressText();
  if (!text) return std::nullopt;
  DashboardBanner banner{DashboardBanner::Kind::speechModel, std::move(*text), {}, {}};
  if (std::holds_alternative<app::ModelWarmupStatus::Failed>(
          appState.speechModel().modelWarmupStatus.get().value)) {
    banner.actionTitle = "Retry";
    banner.action = [&appState] { appState.speechModel().retryModelWarmup("dashboard_retry", false); };
  }
  return banner;
}

// Said above every page, so the page where the change was made shows it; the set-up windows
// show it too.
std::optional<DashboardBanner> unsavedChangesBanner(app::AppState& appState) {
  auto text = appState.unsavedChanges().notice.get();
  if (!text) return std::nullopt;
  return DashboardBanner{DashboardBanner::Kind::unsavedChanges, std::move(*text), "Try Again",
                         [&appState] { appState.unsavedChanges().retryNow(); }};
}

}  // namespace

std::vector<DashboardBanner> dashboardBanners(app::AppState& appState) {
  std::vector<DashboardBanner> banners;
  for (auto banner : {unsavedChangesBanner(appState), hotkeysPausedBanner(appState),
                      permissionsBanner(appState), speechModelBanner(appState)})
    if (banner) banners.push_back(std::move(*banner));
  return banners;
}

std::vector<DashboardBanner> unsavedChangesBanners(app::AppState& appState) {
  std::vector<DashboardBanner> banners;
  if (auto banner = unsavedChangesBanner(appState)) banners.push_back(std::move(*banner));
  return banners;
}

}  // namespace tavrin::ui::dashboard
