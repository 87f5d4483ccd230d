#include "ui/shell/DashboardContent.h"

#include "app/AppState.h"
#include "ui/dashboard/DashboardWindow.h"
#include "ui/settings/SettingsPane.h"

namespace tavrin::ui::shell {

void installDashboardPages(dashboard::DashboardWindow& window, app::AppState& appState) {
  // Pages of each area: one registration per line.
  window.addPage(dashboard::DashboardItem::settings, QStringLiteral("Settings"), design::AppIcon::settings,
                 [&appState](dashboard::DashboardWindow&) {
                   auto* pane = new settings::SettingsPane;
                   installSettingsSections(*pane, appState);
                   return pane;
                 });
}

void installSettingsSections(settings::SettingsPane& pane, app::AppState& appState) {
  // Sections of each area: one registration per line.
  (void)pane;
  (void)appState;
}

}  // namespace tavrin::ui::shell
