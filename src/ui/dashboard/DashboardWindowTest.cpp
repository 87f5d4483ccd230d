#include "ui/dashboard/DashboardWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include "ui/dashboard/DashboardModalLayer.h"
#include "ui/design/DashboardPageHeader.h"
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/RenderCheck.h"

namespace tavrin::ui::dashboard {
namespace {

// A page that records the focus it is given.
class FocusRecordingPage : public QWidget, public DashboardPageFocus {
 public:
  void focus(app::AISettingsFocusTarget target) override { received.push_back(target); }
  std::vector<app::AISettingsFocusTarget> received;
};

// Made before the fixture's widgets, so a test run alone has its application too.
struct DashboardWindowTestApplication {
  DashboardWindowTestApplication() { testing::qtTestApplication(); }
};

class DashboardWindowTest : public ::testing::Test, private DashboardWindowTestApplication {
 protected:
  ~DashboardWindowTest() override { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  QListWidget& sidebar() { return *window.findChild<QListWidget*>(); }

  DashboardWindow window;
};

TEST_F(DashboardWindowTest, ItemsWithoutPagesShowTheirHeaderUnderTheirSidebarTitle) {
  const std::pair<DashboardItem, const char*> cases[] = {{DashboardItem::recent, "Dashboard"},
                                                         {DashboardItem::dictionary, "Dictionary"},
                                                         {DashboardItem::snippets, "Snippets"},
                                                         {DashboardItem::ask, "Ask"},
                                                         {DashboardItem::settings, "Settings"}};
  for (const auto& [item, title] : cases) {
    SCOPED_TRACE(title);
    const int row = static_cast<int>(item);
    EXPECT_EQ(sidebar().item(row)->text(), QString::fromUtf8(title));
    EXPECT_EQ(window.page(item), nullptr);
    window.show(item);
    ASSERT_NE(window.page(item), nullptr);
    // The header has no meta-object of its own, so it is found by its type at run time.
    const design::DashboardPageHeader* header = nullptr;
    for (const QWidget* child : window.page(item)->findChildren<QWidget*>())
      if (!header) header = dynamic_cast<const design::DashboardPageHeader*>(child);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->titleLabel().text(), QString::fromUtf8(title));
    EXPECT_EQ(window.currentItem(), item);
    EXPECT_EQ(sidebar().currentRow(), row);
  }
  EXPECT_TRUE(window.isVisible());
}

TEST_F(DashboardWindowTest, APageIsMadeOnItsFirstShowingAndKeptUntilReplaced) {
  int made = 0;
  window.addPage(DashboardItem::snippets, QStringLiteral("Snippets"), design::AppIcon::snippets,
                 [&made](DashboardWindow&) {
                   ++made;
                   return new QLabel(QStringLiteral("snippets page"));
                 });
  EXPECT_EQ(made, 0);
  window.show(DashboardItem::recent);
  EXPECT_EQ(made, 0);

  sidebar().setCurrentRow(static_cast<int>(DashboardItem::snippets));
  EXPECT_EQ(window.currentItem(), DashboardItem::snippets);
  EXPECT_EQ(made, 1);
  window.show(DashboardItem::recent);
  window.show(DashboardItem::snippets);
  EXPECT_EQ(made, 1);
  QPointer<QWidget> first = window.page(DashboardItem::snippets);

  window.addPage(DashboardItem::snippets, QStringLiteral("Clips"), design::AppIcon::snippets,
                 [](DashboardWindow&) { return new QLabel(QStringLiteral("replacement")); });
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  ASSERT_NE(window.page(DashboardItem::snippets), nullptr);
  EXPECT_EQ(static_cast<QLabel*>(window.page(DashboardItem::snippets))->text(),
            QStringLiteral("replacement"));
  EXPECT_EQ(sidebar().item(static_cast<int>(DashboardItem::snippets))->text(), QStringLiteral("Clips"));
}

TEST_F(DashboardWindowTest, TheSettingsFocusReachesThePageAndIsForgottenOnAnotherPage) {
  FocusRecordingPage* settingsPage = nullptr;
  window.addPage(DashboardItem::settings, QStringLiteral("Settings"), design::AppIcon::settings,
                 [&settingsPage](DashboardWindow&) { return settingsPage = new FocusRecordingPage; });

  window.show(DashboardItem::settings, app::AISettingsFocusTarget::account);
  ASSERT_NE(settingsPage, nullptr);
  EXPECT_EQ(settingsPage->received, std::vector{app::AISettingsFocusTarget::account});
  EXPECT_EQ(window.settingsFocusTarget(), app::AISettingsFocusTarget::account);

  window.show(DashboardItem::settings);
  EXPECT_EQ(settingsPage->received.size(), 1U);
  EXPECT_EQ(window.settingsFocusTarget(), std::nullopt);

  window.show(DashboardItem::settings, app::AISettingsFocusTarget::commandModeModel);
  window.show(DashboardItem::ask);
  EXPECT_EQ(window.settingsFocusTarget(), std::nullopt);
}

TEST_F(DashboardWindowTest, APageCanOpenAnotherWithAFocus) {
  window.addPage(DashboardItem::ask, QStringLiteral("Ask"), design::AppIcon::ask, [](DashboardWindow& owner) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("askPage"));
    QObject::connect(page, &QObject::objectNameChanged, page,
                     [&owner] { owner.show(DashboardItem::settings, app::AISettingsFocusTarget::ai); });
    return page;
  });
  window.show(DashboardItem::ask);
  window.page(DashboardItem::ask)->setObjectName(QStringLiteral("open settings"));
  EXPECT_EQ(window.currentItem(), DashboardItem::settings);
  EXPECT_EQ(window.settingsFocusTarget(), app::AISettingsFocusTarget::ai);
}

void clickAt(QWidget& target, QPoint point) {
  QMouseEvent press(QEvent::MouseButtonPress, point, target.mapToGlobal(point), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &press);
}

TEST_F(DashboardWindowTest, AClickOnTheScrimDismissesTheEditorAndAClickOnTheCardDoesNot) {
  window.show(DashboardItem::recent);
  int dismissals = 0;
  auto* card = new QLabel(QStringLiteral("editor"));
  card->setFixedSize(200, 120);
  window.presentModal(card, [this, &dismissals] {
    ++dismissals;
    window.dismissModal();
  });
  ASSERT_TRUE(window.hasModal());
  QWidget* layer = card->parentWidget();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->geometry(), window.rect());
  EXPECT_EQ(card->geometry().center(), layer->rect().center());

  clickAt(*layer, card->geometry().center());
  EXPECT_EQ(dismissals, 0);
  EXPECT_TRUE(window.hasModal());

  clickAt(*layer, QPoint(4, 4));
  EXPECT_EQ(dismissals, 1);
  EXPECT_FALSE(window.hasModal());
  EXPECT_FALSE(layer->isVisible());
}

// A card of a fixed area: the narrower it is, the taller.
class FixedAreaCard : public QWidget {
 public:
  QSize sizeHint() const override { return {1200, 100}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return 120000 / width; }
};

TEST_F(DashboardWindowTest, TheScrimFollowsTheWindowAndANarrowedCardTakesTheHeightOfItsWidth) {
  window.show(DashboardItem::recent);
  auto* card = new FixedAreaCard;
  window.presentModal(card, [this] { window.dismissModal(); });
  const DashboardModalLayer& layer = window.modalLayer();
  window.resize(1000, 700);
  EXPECT_EQ(layer.geometry(), window.rect());
  EXPECT_EQ(card->geometry(), QRect(0, (700 - 120) / 2, 1000, 120));
}

// Where no tray runs, the window is the way out of the app: it offers Quit under the sidebar.
TEST_F(DashboardWindowTest, QuitIsOfferedOnlyWhenAskedAndQuits) {
  window.show(DashboardItem::recent);
  QApplication::processEvents();
  EXPECT_FALSE(window.quitButton().isVisible());
  int quits = 0;
  window.offerQuit([&quits] { ++quits; });
  QApplication::processEvents();
  ASSERT_TRUE(window.quitButton().isVisible());
  EXPECT_EQ(window.quitButton().text(), QStringLiteral("Quit Tavrin"));
  window.quitButton().click();
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(testing::saveRender(window.grab().toImage(), QStringLiteral("dashboard-window-without-tray")));
}

TEST_F(DashboardWindowTest, RendersWithSidebarAndPage) {
  window.show(DashboardItem::recent);
  const QImage image = window.grab().toImage();
  EXPECT_FALSE(testing::looksBlank(image));
  EXPECT_TRUE(testing::saveRender(image, QStringLiteral("dashboard-window")));
}

}  // namespace
}  // namespace tavrin::ui::dashboard
