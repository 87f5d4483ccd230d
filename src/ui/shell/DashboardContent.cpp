#include "ui/shell/DashboardContent.h"

#include <memory>

#include "app/AppState.h"
#include "app/speech/SpeechModel.h"
#include "ui/ask/AskPane.h"
#include "ui/dashboard/DashboardBannerStrip.h"
#include "ui/dashboard/DashboardWindow.h"
#include "ui/library/LibraryPages.h"
#include "ui/settings/AIFormattingPane.h"
#include "ui/settings/AccountSection.h"
#include "ui/settings/DiagnosticsSection.h"
#include "ui/settings/GeneralSettingsSection.h"
#include "ui/settings/MicrophoneSection.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/ShortcutSettingsSection.h"
#include "ui/setup/SpeechModelStatusView.h"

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
  // The notices above the pages (paused shortcuts, missing permissions, the speech model).
  window.bannerArea().addWidget(new dashboard::DashboardBannerStrip(appState));
}

void installSettingsSections(settings::SettingsPane& pane, app::AppState& appState) {
  // Sections of each area: one registration per line.
  pane.addSection(settings::SettingsSection::shortcuts, QStringLiteral("Shortcuts"),
                  [&appState] { return new settings::ShortcutSettingsSection(appState); });
  // Microphone, speech model, general and diagnostics.
  pane.addSection(settings::SettingsSection::microphone, QStringLiteral("Microphone"),
                  [&appState] { return new settings::MicrophoneSection(appState); });
  pane.addSection(settings::SettingsSection::speechModel, QStringLiteral("Speech Model"), [&appState] {
    return new setup::SpeechModelStatusView(appState.speechModel(),
                                            setup::SpeechModelStatusView::Where::settings);
  });
  pane.addSection(settings::SettingsSection::general, QStringLiteral("General"),
                  [&appState] { return new settings::GeneralSettingsSection(appState); });
  pane.addSection(settings::SettingsSection::diagnostics, QStringLiteral("Diagnostics"),
                  [&appState] { return new settings::DiagnosticsSection(appState); });
  // Account and AI formatting.
  settings::installAccountSection(pane, appState);
  settings::installAIFormattingPane(pane, appState);
}

}  // namespace tavrin::ui::shell
