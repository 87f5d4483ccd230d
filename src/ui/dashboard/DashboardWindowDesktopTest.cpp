// The dashboard's sidebar on the private desktop of scripts/with-desktop, as the screen shows
// it: with the keyboard in the sidebar, its current item shows the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/x11/TestDesktop.h"
#include "testsupport/PrivateDesktop.h"
#include "ui/dashboard/DashboardWindow.h"
#include "ui/design/ApplicationAppearance.h"
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/StableScreen.h"

namespace tavrin::ui::dashboard {
namespace {

using namespace std::chrono_literals;

bool waitForDesktop(const std::function<bool()>& condition) {
  for (int turn = 0; turn < 500 && !condition(); ++turn) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// The screen once its picture is still, kept under the build folder.
QImage screen(const std::string& name) {
  QImage picture = ui::testing::stableScreenPicture(name);
  EXPECT_FALSE(picture.isNull()) << name;
  return picture;
}

// The pixels of `area` that look plainly different in the two pictures (a channel apart by more
// than a quarter; the style's own shading of a focused selection stays below that), split into
// those on its edge (up to 3 pixels in) and those inside.
struct Changed {
  int edge = 0;
  int inside = 0;
};
bool plainlyDifferent(QRgb before, QRgb after) {
  return std::abs(qRed(before) - qRed(after)) > 64 || std::abs(qGreen(before) - qGreen(after)) > 64 ||
         std::abs(qBlue(before) - qBlue(after)) > 64;
}
Changed changedPixels(const QImage& before, const QImage& after, const QRect& area) {
  Changed changed;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      if (!plainlyDifferent(before.pixel(x, y), after.pixel(x, y))) continue;
      const bool edge =
          x - area.left() < 3 || area.right() - x < 3 || y - area.top() < 3 || area.bottom() - y < 3;
      ++(edge ? changed.edge : changed.inside);
    }
  return changed;
}

TEST(DashboardWindowDesktopTest, WithTheKeyboardInTheSidebarItsCurrentItemShowsTheFocus) {
  REQUIRE_PRIVATE_DESKTOP();
  testing::qtTestApplication();
  QApplication::setPalette(design::applicationPalette(design::Appearance::light));
  DashboardWindow window;
  QLineEdit* field = nullptr;
  window.addPage(DashboardItem::recent, QStringLiteral("Dashboard"), design::AppIcon::dashboard,
                 [&field](DashboardWindow&) {
                   auto* page = new QWidget;
                   auto* layout = new QVBoxLayout(page);
                   field = new QLineEdit(page);
                   layout->addWidget(field);
                   layout->addStretch(1);
                   return page;
                 });
  window.show(DashboardItem::recent);
  ASSERT_TRUE(waitForDesktop([&] { return window.windowHandle()->isExposed() && window.isActiveWindow(); }))
      << "the window did not come up in front";
  auto* sidebar = window.findChild<QListWidget*>();
  ASSERT_NE(sidebar, nullptr);
  ASSERT_NE(field, nullptr);
  field->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(waitForDesktop([&] { return field->hasFocus(); }));
  const QRect item(
      sidebar->viewport()->mapToGlobal(sidebar->visualItemRect(sidebar->currentItem()).topLeft()),
      sidebar->visualItemRect(sidebar->currentItem()).size());
  const QImage elsewhere = screen("dashboard-sidebar-without-focus");

  // Shift+Tab from the page's field, on the keyboard, takes the focus back to the sidebar.
  ASSERT_TRUE(platform::setKeyDown("Shift_L", true));
  ASSERT_TRUE(platform::setKeyDown("Tab", true));
  ASSERT_TRUE(platform::setKeyDown("Tab", false));
  ASSERT_TRUE(platform::setKeyDown("Shift_L", false));
  ASSERT_TRUE(waitForDesktop([&] { return sidebar->hasFocus(); }))
      << "the keyboard did not reach the sidebar";
  const QImage focused = screen("dashboard-sidebar-with-focus");
  const auto ring = changedPixels(elsewhere, focused, item);
  // A ring two pixels wide around the item, and nothing else of it changed.
  EXPECT_GT(ring.edge, 2 * (item.width() + item.height())) << "nothing shows the focus";
  EXPECT_EQ(ring.inside, 0);

  field->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitForDesktop([&] { return field->hasFocus(); }));
  const auto gone = changedPixels(elsewhere, screen("dashboard-sidebar-focus-gone"), item);
  EXPECT_EQ(gone.edge + gone.inside, 0) << "the ring stays once the keyboard left";
}

}  // namespace
}  // namespace tavrin::ui::dashboard
