// The quick start on the private desktop of scripts/with-desktop (Xvfb and openbox, no tray):
// it says where the dashboard is, as the screen shows it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/AppStateTestKit.h"
#include "platform/x11/TestDesktop.h"
#include "testsupport/PrivateDesktop.h"
#include "ui/setup/QuickStartView.h"
#include "ui/testing/QtTestApplication.h"

namespace tavrin::ui::setup {
namespace {

using namespace std::chrono_literals;

TEST(QuickStartViewDesktopTest, WithoutATrayItSaysWhereTheDashboardIs) {
  REQUIRE_PRIVATE_DESKTOP();
  ui::testing::qtTestApplication();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the private desktop runs no tray";
  app::testing::AppStateKit kit("quick-start-desktop");
  auto state = kit.make();
  QuickStartView view(*state, QuickStartView::Presentation::standalone, [] {});
  view.resize(560, 560);
  view.move(40, 40);
  view.show();
  for (int i = 0; i < 100 && !view.windowHandle()->isExposed(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(view.windowHandle()->isExposed());
  for (int i = 0; i < 30; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(10ms);
  }
  QStringList shown;
  for (const auto* label : view.findChildren<QLabel*>()) shown << label->text();
  const QString text = shown.join(QLatin1Char('\n'));
  EXPECT_FALSE(text.contains(QStringLiteral("icon in the tray"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("the dashboard stays open"))) << text.toStdString();
  // One read of the root window, kept under the build folder for a look by eye.
  const auto path = std::filesystem::path(TAVRIN_UI_RENDERS_DIR) / "quick-start-without-tray-on-screen.ppm";
  std::filesystem::create_directories(path.parent_path());
  EXPECT_TRUE(platform::saveScreenshot(path.string()));
}

}  // namespace
}  // namespace tavrin::ui::setup
