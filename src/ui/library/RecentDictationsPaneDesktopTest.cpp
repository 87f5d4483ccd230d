// The notice of an unreadable history as the screen shows it, on the private desktop of
// scripts/with-desktop: its words must stand out from its card for a reader.
// Service headers first: they must not see Qt's keyword macros.
#include "insertion/InsertionFakes.h"
#include "library/history/TranscriptionHistory.h"
#include "library/history/UnreadableHistoryNotice.h"
#include "runtime/VirtualExecutor.h"

#include "ui/library/RecentDictationsPane.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/x11/TestDesktop.h"
#include "testsupport/PrivateDesktop.h"
#include "testsupport/TestEnvironment.h"
#include "ui/library/LibraryViewTestSupport.h"
#include "ui/testing/ContrastRatio.h"
#include "ui/testing/QtTestApplication.h"

namespace tavrin::ui::library {
namespace {

TEST(RecentDictationsPaneDesktopTest, TheUnreadableNoticeIsReadableOnItsCard) {
  REQUIRE_PRIVATE_DESKTOP();
  ui::testing::qtTestApplication();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  const auto folder = testsupport::processSandbox() / "unreadable-notice";
  std::filesystem::create_directories(folder / "data" / "Tavrin");
  std::ofstream(folder / "data" / "Tavrin" / "history.json") << "not a history";
  runtime::ManualClock clock{runtime::WallTime(std::chrono::seconds(1773158400))};
  runtime::VirtualExecutor main{clock};
  foundation::InMemoryUserDefaults defaults;
  testing::LibraryViewLog logs;
  tavrin::library::TranscriptionHistory history{
      {folder / "data", folder / "documents"}, defaults, main, logs.log};
  tavrin::library::UnreadableHistoryNotice notice{history, defaults};
  ActivityDateTexts dates{"en_US", "America/New_York", clock};
  insertion::testing::FakePasteboard pasteboard;
  runtime::Published<shortcuts::ShortcutBinding> shortcut{
      main, shortcuts::ShortcutBinding::modifierOnly(shortcuts::keyCodes::rightOption)};
  RecentDictationsServices services{history, notice, {dates, &pasteboard, main}, shortcut, shortcut};
  RecentDictationsPane pane(services, [](const TranscriptionEntry&) {});
  testing::showInLibraryTestWindow(pane);
  ASSERT_TRUE(pane.unreadableNotice().isVisibleTo(&pane));

  auto& text = pane.unreadableNoticeText();
  const QRect onScreen(text.mapToGlobal(QPoint(0, 0)), text.size());
  const auto shot = std::filesystem::path(TAVRIN_UI_RENDERS_DIR) / "history-unreadable-notice.ppm";
  std::filesystem::create_directories(shot.parent_path());
  QImage screen;
  // A window just mapped may paint a moment later.
  for (int attempt = 0; attempt < 50; ++attempt) {
    testing::settleQtEvents();
    ASSERT_TRUE(platform::saveScreenshot(shot.string()));
    screen = QImage(QString::fromStdString(shot.string())).copy(onScreen);
    std::map<QRgb, int> seen;
    for (int y = 0; y < screen.height(); ++y)
      for (int x = 0; x < screen.width(); ++x) ++seen[screen.pixel(x, y)];
    if (seen.size() > 2) break;
  }
  ASSERT_FALSE(screen.isNull());
  // The card is the colour most of the text's box shows; the words' strokes are the colour
  // that stands out from it the most.
  std::map<QRgb, int> counts;
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x) ++counts[screen.pixel(x, y)];
  const QColor card(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                      return a.second < b.second;
                    })->first);
  double strongest = 1;
  for (const auto& [pixel, count] : counts)
    strongest = std::max(strongest, ui::testing::contrastRatio(QColor(pixel), card));
  EXPECT_GE(strongest, 4.5) << "the words on " << card.name().toStdString();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavrin::ui::library
