// The dashboard's sidebar as a screen reader works it, over the accessibility bus of the
// private desktop of scripts/with-desktop: activating an item opens its page, as a click does.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QStackedWidget>

#include "platform/atspi/AtspiTestTree.h"
#include "testsupport/PrivateDesktop.h"
#include "ui/dashboard/DashboardWindow.h"
#include "ui/design/AppAccessibility.h"
#include "ui/testing/QtTestApplication.h"

namespace tavrin::ui::dashboard {
namespace {

TEST(DashboardWindowAtspiTest, ActivatingASidebarItemOpensItsPageAsAClickDoes) {
  REQUIRE_PRIVATE_DESKTOP();
  testing::qtTestApplication();
  design::installAppAccessibility();
  const auto session = platform::AtspiSession::start();
  ASSERT_TRUE(session) << "the accessibility bus did not answer";
  DashboardWindow window;
  window.show(DashboardItem::recent);
  const auto* pages = window.findChild<QStackedWidget*>();
  ASSERT_NE(pages, nullptr);
  // Each item from another page, the last one the page already shown.
  for (const DashboardItem item : {DashboardItem::settings, DashboardItem::dictionary, DashboardItem::ask,
                                   DashboardItem::snippets, DashboardItem::recent, DashboardItem::recent}) {
    const std::string title = window.pageTitle(item).toStdString();
    SCOPED_TRACE(title);
    ASSERT_TRUE(platform::pressAtspiElement(*session, {"list item", title, std::nullopt}, ::getpid()));
    // The toolkit answers the bus first and acts on its next turn of the loop.
    for (int turn = 0; turn < 200 && window.currentItem() != item; ++turn)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(window.currentItem(), item);
    ASSERT_NE(window.page(item), nullptr) << "the page was not made";
    EXPECT_TRUE(window.page(item)->isVisible()) << "another page is shown";
  }
}

}  // namespace
}  // namespace tavrin::ui::dashboard
