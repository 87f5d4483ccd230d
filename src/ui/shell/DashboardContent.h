#pragma once
// Fills the dashboard: every page and every settings section, each made by the area that
// owns it over the app state. The one place that lists them. Main thread only.

namespace tavrin::app {
class AppState;
}
namespace tavrin::ui::dashboard {
class DashboardWindow;
}
namespace tavrin::ui::settings {
class SettingsPane;
}

namespace tavrin::ui::shell {

void installDashboardPages(dashboard::DashboardWindow& window, app::AppState& appState);
void installSettingsSections(settings::SettingsPane& pane, app::AppState& appState);

}  // namespace tavrin::ui::shell
