#include "ui/shell/DashboardContent.h"

#include <memory>

#include "app/AppState.h"
#include "ui/ask/AskPane.h"
#include "ui/dashboard/DashboardWindow.h"
#include "ui/library/LibraryPages.h"
#include "ui/settings/SettingsPane.h"

namespace tavrin::ui::shell {

void installDashboardPages(dashboard::DashboardWindow& window, app::AppState& appState) {
  using dashboard::DashboardItem;
  using dashboard::DashboardWindow;
  // The library pages share one editor host, shown on the window's scrim, for as long as the
  // window lives.
  auto library =
      std::make_shared<library::LibraryPages>(appState, library::modalLayerPresenter(window.modalLayer()));
  // Pages of each area: one registration per line.
  window.addPage(DashboardItem::recent, QStringLiteral("Dashboard"), design::AppIcon::dashboard,
                 [library](DashboardWindow&) -> QWidget* { return library->makeActivityPage().release(); });
  window.addPage(DashboardItem::dictionary, QStringLiteral("Dictionary"), design::AppIcon::dictionary,
                 [library](DashboardWindow&) -> QWidget* { return library->makeDictionaryPage().release(); });
  window.addPage(DashboardItem::snippets, QStringLiteral("Snippets"), design::AppIcon::snippets,
                 [library](DashboardWindow&) -> QWidget* { return library->makeSnippetsPage().release(); });
  window.addPage(DashboardItem::ask, QStringLiteral("Ask"), design::AppIcon::ask,
                 [&appState](DashboardWindow& host) -> QWidget* {
                   return new ask::AskPane(appState, [&host](app::AISettingsFocusTarget focus) {
                     host.show(DashboardItem::settings, focus);
                   });
                 });
  window.addPage(DashboardItem::settings, QStringLiteral("Settings"), design::AppIcon::settings,
                 [&appState](DashboardWindow&) -> QWidget* {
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
