// The app shell's windows, views and tray menu over the app state of fakes, on Qt's
// offscreen platform; renders are kept under <build>/ui-renders/.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "app/AppStateTestKit.h"
#include "foundation/UpdateManager.h"
#include "ui/dashboard/DashboardWindow.h"
#include "ui/settings/AccountSection.h"
#include "ui/settings/SettingsPane.h"
#include "ui/setup/CurrentAppAccessSetupView.h"
#include "ui/setup/QuickStartView.h"
#include "ui/setup/SetupDashboardView.h"
#include "ui/setup/SetupText.h"
#include "ui/shell/MenuBarView.h"
#include "ui/shell/QtAppWindows.h"
#include "ui/shell/ShellIntegration.h"
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/RenderCheck.h"

namespace tavrin::ui::shell {
namespace {

using setup::SetupDashboardView;
using Step = SetupDashboardView::OnboardingStep;

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() { ui::testing::qtTestApplication(); }
  ~ShellTest() override { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  std::shared_ptr<app::AppState> make() {
    auto state = kit.make();
    windows->attach(state);
    return state;
  }
  void deliver() {
    kit.main.runUntilIdle();
    QApplication::processEvents();
  }
  static QImage rendered(QWidget& widget) {
    widget.show();
    QApplication::processEvents();
    return widget.grab().toImage();
  }

  app::testing::AppStateKit kit{"shell"};
  std::shared_ptr<QtAppWindows> windows = std::make_shared<QtAppWindows>(nullptr);
};

TEST_F(ShellTest, TheOnboardingStartsAtTheFirstStepStillToDo) {
  struct Case {
    bool backend;
    bool listenerWorks;
    Step expected;
  };
  const Case cases[] = {
      {true, true, Step::signIn}, {false, false, Step::coreAccess}, {false, true, Step::screenAccess}};
  for (const auto& c : cases) {
    app::testing::AppStateKit local("shell-step");
    if (c.backend) local.services.tavrinAppConfig = app::testing::testAppConfig();
    local.accessibility->trusted = false;
    if (!c.listenerWorks) local.taps.failWith = "no X11 session";
    auto state = local.make();
    state->refreshPermissions();
    EXPECT_EQ(SetupDashboardView::initialOnboardingStep(*state), c.expected);
  }
}

TEST_F(ShellTest, WithoutABackendTheSignInStepSaysSoAndContinues) {
  kit.accessibility->trusted = false;
  kit.taps.failWith = "no X11 session";
  auto state = make();
  state->refreshPermissions();
  SetupDashboardView view(*state, Step::signIn);
  EXPECT_EQ(view.signInText(), QStringLiteral("Tavrin account is unavailable in this build."));
  view.findChild<QWidget*>(QStringLiteral("continue"))->setFocus();
  view.go(Step::coreAccess);
  EXPECT_TRUE(view.coreAccessText().contains(QString::fromUtf8(setup::kAccessibilityMissingText)));
  EXPECT_FALSE(view.canContinueFromCoreAccess());

  kit.taps.failWith.reset();
  state->refreshPermissions();
  deliver();
  EXPECT_FALSE(view.coreAccessText().contains(QString::fromUtf8(setup::kAccessibilityMissingText)));
  EXPECT_TRUE(view.canContinueFromCoreAccess());
  view.resize(600, 560);
  EXPECT_TRUE(testing::saveRender(rendered(view), QStringLiteral("onboarding-core-access")));
}

TEST_F(ShellTest, WithABackendTheSignInStepOffersTheSignInsAndContinuesOnceSignedIn) {
  kit.services.tavrinAppConfig = app::testing::testAppConfig();
  kit.reachability->reachable = false;
  auto state = make();
  SetupDashboardView view(*state, Step::signIn);
  auto* account =
      dynamic_cast<settings::AccountSection*>(view.findChild<QWidget*>(QStringLiteral("AccountSection")));
  ASSERT_NE(account, nullptr) << "the sign-in buttons";
  for (const auto provider : settings::AccountSection::kSignInProviders)
    EXPECT_FALSE(account->signInButton(provider).isHidden());
  // The step's own Continue, beside the account.
  auto* next = static_cast<QAbstractButton*>(
      account->parentWidget()->findChild<QWidget*>(QStringLiteral("continue"), Qt::FindDirectChildrenOnly));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(view.signInText(), QStringLiteral("Signed out"));
  EXPECT_FALSE(next->isEnabled());

  backend::TavrinSessionEnvelope envelope;
  envelope.account = backend::TavrinAccountSnapshot{};
  envelope.account->id = "account-1";
  envelope.account->email = "ada@tavrin.test";
  state->applyAccountSessionState(envelope, app::TavrinAccountStatus::signedIn, std::nullopt);
  deliver();
  EXPECT_EQ(view.signInText(), QStringLiteral("Signed in as ada@tavrin.test"));
  EXPECT_TRUE(next->isEnabled());
}

TEST_F(ShellTest, TheScreenStepRecordsItsCheckpointAndItsContinueCompletesOnboarding) {
  auto state = make();
  state->refreshPermissions();
  SetupDashboardView view(*state, Step::coreAccess);
  view.go(Step::screenAccess);
  EXPECT_EQ(kit.defaults().string("onboarding.checkpoint"), "screenAccess");
  // Our views have no meta-object of their own: find them by name.
  auto* screen = dynamic_cast<setup::CurrentAppAccessSetupView*>(
      view.findChild<QWidget*>(QStringLiteral("CurrentAppAccessSetupView")));
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->statusText().contains(QStringLiteral("X11 session")));
  static_cast<QAbstractButton*>(screen->findChild<QWidget*>(QStringLiteral("done")))->click();
  EXPECT_EQ(view.step(), Step::quickStart);
  EXPECT_TRUE(kit.defaults().boolean("hasCompletedOnboarding", false));
  view.resize(600, 560);
  EXPECT_TRUE(testing::saveRender(rendered(view), QStringLiteral("onboarding-quick-start")));
}

TEST_F(ShellTest, SetupWindowsHaveTheirSizesAndReportTheirClosing) {
  auto state = make();
  struct Case {
    app::SetupWindowKind kind;
    QSize size;
    const char* content;
  };
  const Case cases[] = {{app::SetupWindowKind::onboarding, {600, 560}, "SetupDashboardView"},
                        {app::SetupWindowKind::quickStart, {560, 560}, "QuickStartView"},
                        {app::SetupWindowKind::accessSetup, {560, 500}, "CurrentAppAccessSetupView"}};
  for (const auto& c : cases) {
    int closings = 0;
    auto window = windows->presentSetupWindow(c.kind, [&closings] { ++closings; });
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(windows->hasSetupWindow());
    QWidget* frame = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == QStringLiteral("SetupWindow") && top->isVisible()) frame = top;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->size(), c.size);
    EXPECT_NE(frame->findChild<QWidget*>(QString::fromUtf8(c.content)), nullptr);
    EXPECT_FALSE(testing::looksBlank(frame->grab().toImage()));
    window->close();
    EXPECT_EQ(closings, 1);
    EXPECT_FALSE(windows->hasSetupWindow());
  }
}

TEST_F(ShellTest, TheDashboardHasTheSettingsPageAndOpensOnIt) {
  auto state = make();
  auto* dashboard = windows->dashboard();
  ASSERT_NE(dashboard, nullptr);
  dashboard->show(dashboard::DashboardItem::settings, app::AISettingsFocusTarget::account);
  auto* pane = dynamic_cast<settings::SettingsPane*>(dashboard->page(dashboard::DashboardItem::settings));
  ASSERT_NE(pane, nullptr);
  for (const auto section : {settings::SettingsSection::microphone, settings::SettingsSection::general,
                             settings::SettingsSection::diagnostics})
    EXPECT_NE(pane->section(section), nullptr);
  EXPECT_NE(dashboard->findChild<QWidget*>(QStringLiteral("DashboardBannerStrip")), nullptr);
  deliver();
  const QImage settingsPage = dashboard->grab().toImage();
  EXPECT_FALSE(testing::looksBlank(settingsPage));
  EXPECT_TRUE(testing::saveRender(settingsPage, QStringLiteral("shell-settings")));
  windows->openDashboard();
  EXPECT_EQ(dashboard->currentItem(), dashboard::DashboardItem::recent);
  EXPECT_TRUE(testing::saveRender(dashboard->grab().toImage(), QStringLiteral("shell-dashboard")));
  dashboard->close();
}

TEST_F(ShellTest, TheTrayMenuFollowsTheStateAndThePause) {
  auto state = make();
  foundation::UpdateManager updates(false);
  int opened = 0;
  int quits = 0;
  MenuBarView menu(*state, updates, {[&opened] { ++opened; }, [] {}, [&quits] { ++quits; }});
  EXPECT_EQ(menu.statusText(), QString::fromUtf8(setup::kAccessibilityMissingText));
  state->state = app::State::ready;
  deliver();
  EXPECT_EQ(menu.statusText(), QStringLiteral("Ready"));
  EXPECT_FALSE(menu.showsPausedIcon());
  state->hotkeyProtectionState = app::HotkeyProtectionState{.reason = "stall"};
  deliver();
  EXPECT_EQ(menu.statusText(), QStringLiteral("Shortcuts paused"));
  EXPECT_TRUE(menu.showsPausedIcon());
  state->hotkeyProtectionState = std::nullopt;
  state->diagnosticsExportInProgress = true;
  deliver();
  EXPECT_EQ(menu.statusText(), QStringLiteral("Exporting diagnostics\u2026")) << "the tray shows the export";
  for (QAction* action : menu.menu().actions()) {
    if (action->text() == QStringLiteral("Export Diagnostics\u2026")) {
      EXPECT_FALSE(action->isEnabled());
    }
  }
  state->diagnosticsExportInProgress = false;
  state->hotkeyProtectionState = app::HotkeyProtectionState{.reason = "stall"};
  deliver();

  QStringList titles;
  for (QAction* action : menu.menu().actions()) {
    if (action->isSeparator()) continue;
    titles << action->text();
    if (action->text() == QStringLiteral("Quit Tavrin")) action->trigger();
    if (action->text() == QStringLiteral("Check for Updates\u2026")) {
      EXPECT_FALSE(action->isEnabled());
    }
  }
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(titles.contains(QStringLiteral("Open Tavrin")));
  EXPECT_TRUE(titles.contains(QStringLiteral("Export Diagnostics\u2026")));
  EXPECT_TRUE(titles.contains(QStringLiteral("Resume Shortcuts")));
  EXPECT_TRUE(testing::saveRender(rendered(menu.menu()), QStringLiteral("tray-menu")));
  menu.menu().hide();
}

TEST_F(ShellTest, TheDesktopEntryIsWrittenOnlyWhenMissingOrDifferent) {
  const auto folder = std::filesystem::temp_directory_path() / ("tavrin-entry-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(ensureDesktopEntry(folder, "/opt/tavrin/bin/tavrin"));
  EXPECT_FALSE(ensureDesktopEntry(folder, "/opt/tavrin/bin/tavrin"));
  EXPECT_TRUE(ensureDesktopEntry(folder, "/usr/bin/tavrin"));
  std::ifstream file(folder / kDesktopEntryName);
  const std::string text((std::istreambuf_iterator<char>(file)), {});
  EXPECT_NE(text.find("Exec=/usr/bin/tavrin %u\n"), std::string::npos);
  EXPECT_NE(text.find("MimeType=x-scheme-handler/tavrin;\n"), std::string::npos);
  EXPECT_NE(text.find("NoDisplay=true\n"), std::string::npos);
  EXPECT_TRUE(ensureDesktopEntry(folder, "/opt/Tavrin App/bin/tavrin"));
  std::ifstream quoted(folder / kDesktopEntryName);
  const std::string quotedText((std::istreambuf_iterator<char>(quoted)), {});
  EXPECT_NE(quotedText.find("Exec=\"/opt/Tavrin App/bin/tavrin\" %u\n"), std::string::npos)
      << "a path with a space still receives the links";
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavrin::ui::shell
