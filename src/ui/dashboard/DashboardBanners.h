#pragma once
// The notices the dashboard shows above its pages, derived from the app state: shortcuts
// paused after a system slowdown (with a resume, or a restart when only that helps), a missing
// permission (with a new check), the speech model's setup (with a retry once it failed), and
// changes a full or read-only disk did not take (with a retry).
// No toolkit; main executor only.

#include <functional>
#include <string>
#include <vector>

namespace tavrin::app {
class AppState;
}

namespace tavrin::ui::dashboard {

struct DashboardBanner {
  enum class Kind { hotkeysPaused, permissions, speechModel, unsavedChanges };
  Kind kind = Kind::hotkeysPaused;
  std::string text;
  // Empty when the banner offers no action.
  std::string actionTitle;
  std::function<void()> action;
};

// The banners in the order shown; empty when all is well.
std::vector<DashboardBanner> dashboardBanners(app::AppState& appState);
// The notice of changes a full or read-only disk did not take, alone: what a window outside the
// dashboard shows while the user makes changes there.
std::vector<DashboardBanner> unsavedChangesBanners(app::AppState& appState);

}  // namespace tavrin::ui::dashboard
