// History as the screen shows it, on the private desktop of scripts/with-desktop (no tray, no
// compositor): the notice of an unreadable history and the cause a failed dictation's row names
// must stand out from their card for a reader, in the light and the dark appearance.
// Service headers first: they must not see Qt's keyword macros.
#include "insertion/InsertionFakes.h"
#include "library/history/TranscriptionHistory.h"
#include "library/history/UnreadableHistoryNotice.h"
#include "runtime/VirtualExecutor.h"

#include "ui/library/RecentDictationsPane.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testsupport/PrivateDesktop.h"
#include "testsupport/TestEnvironment.h"
#include "ui/design/AppText.h"
#include "ui/library/LibraryViewTestSupport.h"
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/ScreenContrast.h"

namespace tavrin::ui::library {
namespace {

constexpr std::int64_t kHistoryDesktopNow = 1773158400;

// A dictation that failed for `cause`, as the pipeline records one.
TranscriptionEntry failedHistoryEntry(const std::string& cause) {
  TranscriptionEntry entry;
  entry.id = foundation::Uuid::parse("6f1c2a4e-0d1b-4c8e-9a7f-3b2e1d0c9f8a").value();
  entry.timestamp = runtime::WallTime(std::chrono::seconds(kHistoryDesktopNow - 60));
  entry.outcome = tavrin::library::TranscriptionOutcome::failed;
  entry.eventType = tavrin::library::ActivityEventType::captureFailed;
  entry.legacyTitleOverride = cause;
  return entry;
}

TEST(RecentDictationsPaneDesktopTest, TheNoticeAndAFailuresCauseAreReadableInEitherAppearance) {
  REQUIRE_PRIVATE_DESKTOP();
  ui::testing::qtTestApplication();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  const std::string cause = "The speech model isn\u2019t here yet";
  ui::testing::inEachAppearance([&cause](const std::string& name) {
    const auto folder = testsupport::processSandbox() / ("history-desktop-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "data" / "Tavrin");
    std::ofstream(folder / "data" / "Tavrin" / "history.json") << "not a history";
    runtime::ManualClock clock{runtime::WallTime(std::chrono::seconds(kHistoryDesktopNow))};
    runtime::VirtualExecutor main{clock};
    foundation::InMemoryUserDefaults defaults;
    testing::LibraryViewLog logs;
    tavrin::library::TranscriptionHistory history{
        {folder / "data", folder / "documents"}, defaults, main, logs.log};
    tavrin::library::UnreadableHistoryNotice notice{history, defaults};
    // The unreadable file was kept aside; the notice stays until dismissed, over the new records.
    history.setEntries({failedHistoryEntry(cause)});
    history.save();
    main.runUntilIdle();
    ActivityDateTexts dates{"en_US", "America/New_York", clock};
    insertion::testing::FakePasteboard pasteboard;
    runtime::Published<shortcuts::ShortcutBinding> shortcut{
        main, shortcuts::ShortcutBinding::modifierOnly(shortcuts::keyCodes::rightOption)};
    RecentDictationsServices services{history, notice, {dates, &pasteboard, main}, shortcut, shortcut};
    RecentDictationsPane pane(services, [](const TranscriptionEntry&) {});
    testing::showInLibraryTestWindow(pane);
    ASSERT_TRUE(pane.unreadableNotice().isVisibleTo(&pane));
    const design::AppText* causeText = nullptr;
    for (const auto* text : testing::childrenOfType<design::AppText>(pane))
      if (text->text() == QString::fromStdString(cause) && text->isVisibleTo(&pane)) causeText = text;
    ASSERT_NE(causeText, nullptr) << "the failed row names no cause";

    EXPECT_GE(ui::testing::contrastOnScreen(pane.unreadableNoticeText(), "history-unreadable-notice-" + name),
              4.5)
        << "the notice's words on their card";
    EXPECT_GE(ui::testing::contrastOnScreen(*causeText, "history-failure-cause-" + name), 4.5)
        << "the cause's words on their row";
    std::filesystem::remove_all(folder);
  });
}

}  // namespace
}  // namespace tavrin::ui::library
