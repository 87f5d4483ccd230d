// Service headers first: they must not see Qt's keyword macros.
#include "insertion/InsertionFakes.h"
#include "library/history/TranscriptionHistory.h"
#include "runtime/VirtualExecutor.h"

#include "ui/dashboard/DashboardModalLayer.h"
#include "ui/library/RecentDictationsPane.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include "shortcuts/FakeKeyboardLayoutNames.h"
#include "ui/design/AppDivider.h"
#include "ui/library/ActivityDetailSheet.h"
#include "ui/library/ActivityGettingStartedView.h"
#include "ui/library/LibraryEditorHost.h"
#include "ui/library/LibraryViewTestSupport.h"

namespace tavrin::ui::library {
namespace {

using namespace std::chrono_literals;
using tavrin::library::ActivityEventType;
using tavrin::library::ActivityRetainedContent;
using tavrin::library::ActivitySource;
using testing::childrenOfType;
using testing::clickThroughWindow;
using testing::settleQtEvents;
using testing::showsText;

constexpr std::int64_t kPaneNow = 1773158400;  // 2026-03-10 12:00 in New York

TranscriptionEntry paneEntry(int n, std::int64_t secondsAgo, std::string text,
                             ActivitySource source = ActivitySource::dictation) {
  TranscriptionEntry entry;
  std::array<std::uint8_t, 16> bytes{};
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[14] = static_cast<std::uint8_t>(n >> 8);
  bytes[15] = static_cast<std::uint8_t>(n);
  entry.id = foundation::Uuid(bytes);
  entry.timestamp = runtime::WallTime(std::chrono::seconds(kPaneNow - secondsAgo));
  entry.source = source;
  entry.eventType = source == ActivitySource::command ? ActivityEventType::assistantAnswered
                                                      : ActivityEventType::textInserted;
  entry.retainedContent = ActivityRetainedContent{};
  entry.retainedContent->previewText = text;
  entry.retainedContent->copyText = text;
  return entry;
}

class RecentDictationsPaneTest : public ::testing::Test {
 protected:
  void settle() {
    main.runUntilIdle();
    settleQtEvents();
  }
  void store(std::vector<TranscriptionEntry> entries) {
    history.setEntries(std::move(entries));
    history.save();
    settle();
  }
  std::unique_ptr<RecentDictationsPane> makePane() {
    return std::make_unique<RecentDictationsPane>(
        services, [this](const TranscriptionEntry& entry) { host.showActivityDetail(entry, dates); });
  }
  QList<ActivityRow*> rows(const QWidget& pane) const { return childrenOfType<ActivityRow>(pane); }
  QList<design::AppText*> dayHeaders(const QWidget& pane) const {
    QList<design::AppText*> shown;
    for (auto* header : childrenOfType<design::AppText>(pane, QStringLiteral("dayHeader")))
      if (header->isVisibleTo(&pane)) shown.push_back(header);
    return shown;
  }

  QApplication& application = ui::testing::qtTestApplication();
  // A history file of this test's own.
  std::filesystem::path folder = [] {
    auto path = testsupport::processSandbox() / "activity-pane";
    std::filesystem::remove_all(path);
    return path;
  }();
  runtime::ManualClock clock{runtime::WallTime(std::chrono::seconds(kPaneNow))};
  runtime::VirtualExecutor main{clock};
  foundation::InMemoryUserDefaults defaults;
  testing::LibraryViewLog logs;
  tavrin::library::TranscriptionHistory history{
      {folder / "data", folder / "documents"}, defaults, main, logs.log};
  ActivityDateTexts dates{"en_US", "America/New_York", clock};
  insertion::testing::FakePasteboard pasteboard;
  runtime::Published<shortcuts::ShortcutBinding> dictationShortcut{
      main, shortcuts::ShortcutBinding::modifierOnly(shortcuts::keyCodes::rightOption)};
  runtime::Published<shortcuts::ShortcutBinding> commandShortcut{
      main, shortcuts::ShortcutBinding::combo(shortcuts::keyCodes::space, shortcuts::modifierFlags::control)};
  tavrin::library::UnreadableHistoryNotice notice{history, defaults};
  RecentDictationsServices services{
      history, notice, {dates, &pasteboard, main}, dictationShortcut, commandShortcut};
  QWidget window;
  dashboard::DashboardModalLayer modalLayer{&window};
  foundation::InMemoryUserDefaults vocabularyDefaults;
  runtime::NotificationCenter notifications;
  tavrin::library::SnippetStore snippets{vocabularyDefaults, "commandModeSnippets", main, folder / "kept",
                                         notifications};
  foundation::SeededRandomSource random{5};
  SnippetEditorSession snippetSession{snippets, clock, random};
  DictionaryEditorSession dictionarySession{
      DictionaryStoreAccess{{vocabularyDefaults, folder / "kept", clock, random, notifications}, logs.log}};
  LibraryEditorHost host{modalLayerPresenter(modalLayer), snippetSession, dictionarySession};
};

TEST_F(RecentDictationsPaneTest, GettingStartedUntilTheFirstEntryThenNewestOnTopAndBackWhenDeleted) {
  auto pane = makePane();
  testing::showInLibraryTestWindow(*pane);
  EXPECT_TRUE(pane->showsGettingStarted());

  store({paneEntry(1, 3600, "First words")});
  EXPECT_FALSE(pane->showsGettingStarted());
  ASSERT_EQ(dayHeaders(*pane).size(), 1U);
  EXPECT_EQ(dayHeaders(*pane)[0]->text(), QStringLiteral("Today"));
  EXPECT_EQ(pane->metricValues()[0]->text(), QStringLiteral("1"));
  EXPECT_EQ(pane->metricValues()[1]->text(), QStringLiteral("0"));

  // A new dictation arrives at the front of the store.
  auto entries = history.entries();
  entries.insert(entries.begin(), paneEntry(2, 60, "Newest words"));
  store(entries);
  ASSERT_EQ(rows(*pane).size(), 2U);
  EXPECT_TRUE(showsText(*rows(*pane)[0], "Newest words"));
  EXPECT_TRUE(showsText(*rows(*pane)[0], "11:59 AM"));

  for (int remaining = 1; remaining >= 0; --remaining) {
    auto* row = rows(*pane)[0];
    row->setHovered(true);
    clickThroughWindow(row->deleteButton());
    settle();
    EXPECT_FALSE(host.activityDetailEntry());
    EXPECT_EQ(history.entries().size(), static_cast<std::size_t>(remaining));
  }
  EXPECT_TRUE(pane->showsGettingStarted());
  EXPECT_EQ(testing::readTextFile(history.fileURL()), "[]");
}

// A failed dictation's row says what its card said: the cause the pipeline stored with it (the
// speech model not there yet), and "Capture failed" only when there was no known cause.
TEST_F(RecentDictationsPaneTest, AFailedDictationsRowNamesTheCauseItsCardNamed) {
  const auto failed = [](int n, std::optional<std::string> cause) {
    auto entry = paneEntry(n, 60 * n, "");
    entry.retainedContent.reset();
    entry.outcome = tavrin::library::TranscriptionOutcome::failed;
    entry.eventType = ActivityEventType::captureFailed;
    entry.legacyTitleOverride = std::move(cause);
    return entry;
  };
  auto pane = makePane();
  testing::showInLibraryTestWindow(*pane);
  store({failed(1, "The speech model isn\u2019t here yet"), failed(2, std::nullopt)});
  ASSERT_EQ(rows(*pane).size(), 2U);
  EXPECT_TRUE(showsText(*rows(*pane)[0], "The speech model isn\u2019t here yet"));
  EXPECT_FALSE(showsText(*rows(*pane)[0], "Capture failed"));
  EXPECT_TRUE(showsText(*rows(*pane)[1], "Capture failed"));
}

// A damaged history: the rest shows, and the notice says where the unreadable record is kept.
// It stays, in later launches too (a new store on the same settings, its file mended
// meanwhile), until the user dismisses it.
TEST_F(RecentDictationsPaneTest,
       AHistoryWithAnUnreadableRecordShowsTheRestAndSaysWhereItIsKeptUntilDismissed) {
  EXPECT_TRUE(makePane()->unreadableNotice().isHidden()) << "nothing to tell";
  auto good = foundation::parseJson(foundation::encodeJson(std::vector{paneEntry(1, 60, "Kept words")},
                                                           foundation::JsonCodingOptions::referenceDate()));
  auto bad = good[0];
  bad["durationSeconds"] = "long";
  good.push_back(bad);
  const auto damaged = folder / "damaged";
  std::filesystem::create_directories(damaged / "data" / "Tavrin");
  std::ofstream(damaged / "data" / "Tavrin" / "history.json") << good.dump();
  std::filesystem::path keptCopy;
  for (int launch = 1; launch <= 3; ++launch) {
    SCOPED_TRACE(launch);
    tavrin::library::TranscriptionHistory loaded{
        {damaged / "data", damaged / "documents"}, defaults, main, logs.log};
    if (launch == 1) {
      ASSERT_TRUE(loaded.unreadableRecords());
      keptCopy = loaded.unreadableRecords()->keptCopy;
    } else {
      EXPECT_FALSE(loaded.unreadableRecords()) << "the file was mended at the first launch";
    }
    tavrin::library::UnreadableHistoryNotice loadedNotice{loaded, defaults};
    RecentDictationsServices damagedServices{loaded, loadedNotice, services.rows, dictationShortcut,
                                             commandShortcut};
    RecentDictationsPane pane(damagedServices, [](const TranscriptionEntry&) {});
    testing::showInLibraryTestWindow(pane);
    EXPECT_EQ(rows(pane).size(), 1U);
    if (launch == 3) {
      EXPECT_FALSE(pane.unreadableNotice().isVisibleTo(&pane)) << "dismissed at the second launch";
      continue;
    }
    ASSERT_TRUE(pane.unreadableNotice().isVisibleTo(&pane));
    EXPECT_EQ(pane.unreadableNoticeText().text(),
              QStringLiteral("1 history entry could not be read. It is kept in ") +
                  QString::fromStdString(keptCopy.string()));
    if (launch == 2) {
      clickThroughWindow(pane.unreadableNoticeDismissButton());
      settle();
      EXPECT_FALSE(pane.unreadableNotice().isVisibleTo(&pane));
    }
  }
  EXPECT_FALSE(defaults.contains(tavrin::library::UnreadableHistoryNotice::kDefaultsKey));
}

TEST_F(RecentDictationsPaneTest, FilterEmptyStateAndLoadMore) {
  std::vector<TranscriptionEntry> entries;
  for (int i = 0; i < 21; ++i) entries.push_back(paneEntry(i + 1, 60 + i, "Words " + std::to_string(i)));
  store(entries);
  auto pane = makePane();
  testing::showInLibraryTestWindow(*pane);
  EXPECT_EQ(rows(*pane).size(), 20U);
  ASSERT_TRUE(pane->loadMoreButton().isVisibleTo(pane.get()));
  EXPECT_EQ(pane->loadMoreButton().text(), QStringLiteral("Load 20 more"));
  pane->loadMoreButton().click();
  settleQtEvents();
  EXPECT_EQ(rows(*pane).size(), 21U);
  EXPECT_FALSE(pane->loadMoreButton().isVisibleTo(pane.get()));

  pane->filterMenu().menu().actions().at(2)->trigger();
  settleQtEvents();
  EXPECT_EQ(pane->model().filter(), ActivityFilter::commands);
  EXPECT_EQ(pane->model().visibleLimit(), 20);
  EXPECT_TRUE(rows(*pane).empty());
  EXPECT_TRUE(showsText(*pane, "No Ask activity yet"));
  EXPECT_FALSE(pane->loadMoreButton().isVisibleTo(pane.get()));
  EXPECT_TRUE(pane->clearButton().isVisibleTo(pane.get()));
  EXPECT_EQ(pane->metricValues()[0]->text(), QStringLiteral("21"));
}

TEST_F(RecentDictationsPaneTest, RowClickShowsTheDetailAndEscapeClosesIt) {
  auto answer = paneEntry(1, 60, "# Plan\n\nShip it", ActivitySource::command);
  answer.retainedContent->askKind = backend::TavrinAskDraftKind::answer;
  answer.retainedContent->userText = "What now?";
  store({answer});
  auto pane = makePane();
  pane->setParent(&window);
  window.resize(900, 700);
  window.show();
  settleQtEvents();
  pane->resize(window.size());
  pane->show();
  settleQtEvents();
  auto* row = rows(*pane).at(0);
  row->setHovered(false);
  clickThroughWindow(*row->copyButton());
  ASSERT_EQ(host.activityDetailEntry(), answer);
  auto* sheet = dynamic_cast<ActivityDetailSheet*>(host.openCard());
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(showsText(*sheet, "Request"));
  EXPECT_TRUE(showsText(*sheet, "Result"));
  EXPECT_TRUE(showsText(*sheet, answer.displayTitle()));
  bool shownAnswer = false;
  for (auto* text : childrenOfType<SelectableText>(*sheet))
    shownAnswer = shownAnswer || text->toPlainText() == QStringLiteral("Plan\n\nShip it");
  EXPECT_TRUE(shownAnswer);
  EXPECT_TRUE(pasteboard.items.empty());
  QTest::keyClick(sheet, Qt::Key_Escape);
  settleQtEvents();
  EXPECT_FALSE(host.activityDetailEntry());
  EXPECT_FALSE(host.openCard());
}

TEST(ActivityRichTextTest, AnswersShowTheirBlocksAndDraftsTheirMarkup) {
  using Style = ActivityTextBlock::Style;
  const std::string text = "# Plan\n\nShip **it**\n\n```\nmake\n```";
  struct Case {
    std::optional<backend::TavrinAskDraftKind> kind;
    std::vector<ActivityTextBlock> blocks;
  };
  const Case cases[] = {
      {backend::TavrinAskDraftKind::answer,
       {{"Plan", Style::heading}, {"Ship it", Style::plain}, {"make", Style::code}}},
      {backend::TavrinAskDraftKind::draft, {{text, Style::plain}}},
      {std::nullopt, {{text, Style::plain}}},
  };
  for (const auto& c : cases) EXPECT_EQ(activityRichText(text, c.kind), c.blocks);
  ui::testing::qtTestApplication();
  const SelectableText shown(activityRichText(text, backend::TavrinAskDraftKind::answer));
  EXPECT_EQ(shown.toPlainText(), QStringLiteral("Plan\n\nShip it\n\nmake"));
}

TEST_F(RecentDictationsPaneTest, CopyPutsOnePlainTextItemAndTheTickLastsOneAndAHalfSeconds) {
  store({paneEntry(1, 60, "  Copied as stored \n")});
  auto pane = makePane();
  testing::showInLibraryTestWindow(*pane);
  auto* row = rows(*pane).at(0);
  row->setHovered(true);
  clickThroughWindow(*row->copyButton());
  ASSERT_EQ(pasteboard.items.size(), 1U);
  ASSERT_EQ(pasteboard.items[0].size(), 1U);
  EXPECT_EQ(pasteboard.items[0][0].first, "text/plain;charset=utf-8");
  EXPECT_EQ(pasteboard.plainText(), "  Copied as stored \n");
  EXPECT_FALSE(host.activityDetailEntry());
  EXPECT_TRUE(row->copied());
  EXPECT_EQ(row->copyButton()->iconSource(), design::IconSource(design::AppIcon::tick));
  main.advance(1499ms);
  EXPECT_TRUE(row->copied());
  main.advance(1ms);
  EXPECT_FALSE(row->copied());
  EXPECT_EQ(row->copyButton()->iconSource(), design::IconSource(design::AppIcon::copy));
}

TEST_F(RecentDictationsPaneTest, ClearAsksFirstAndCancelKeepsEverything) {
  store({paneEntry(1, 60, "Keep me"), paneEntry(2, 90, "Me too")});
  auto pane = makePane();
  testing::showInLibraryTestWindow(*pane);
  pane->clearButton().click();
  ASSERT_TRUE(pane->clearConfirmation());
  EXPECT_EQ(pane->clearConfirmation()->text(), QStringLiteral("Clear recent activity?"));
  pane->clearConfirmation()->button(QMessageBox::Cancel)->click();
  settle();
  EXPECT_FALSE(pane->clearConfirmation());
  EXPECT_EQ(history.entries().size(), 2U);

  // Return presses the default button and Escape cancels: neither may wipe the history.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    pane->clearButton().click();
    ASSERT_TRUE(pane->clearConfirmation());
    EXPECT_EQ(pane->clearConfirmation()->defaultButton(),
              static_cast<QPushButton*>(pane->clearConfirmation()->button(QMessageBox::Cancel)));
    QTest::keyClick(pane->clearConfirmation(), key);
    settle();
    EXPECT_FALSE(pane->clearConfirmation()) << key;
    EXPECT_EQ(history.entries().size(), 2U) << key;
  }

  pane->clearButton().click();
  ASSERT_TRUE(pane->clearConfirmation());
  QAbstractButton* confirm = nullptr;
  for (auto* button : pane->clearConfirmation()->buttons())
    if (button->text() == QStringLiteral("Clear Activity")) confirm = button;
  ASSERT_TRUE(confirm);
  confirm->click();
  settle();
  EXPECT_TRUE(history.entries().empty());
  EXPECT_TRUE(pane->showsGettingStarted());
}

TEST_F(RecentDictationsPaneTest, GettingStartedRowsFollowTheirShortcuts) {
  ActivityGettingStartedView view(dictationShortcut, commandShortcut);
  const auto parts = [&view](std::size_t row) { return view.keyCaps().at(row)->displayText(); };
  const auto command = parts(0);
  EXPECT_EQ(parts(1), command);
  EXPECT_NE(parts(2), command);
  const auto dictation = parts(2);
  commandShortcut =
      shortcuts::ShortcutBinding::combo(shortcuts::keyCodes::space, shortcuts::modifierFlags::option);
  main.runUntilIdle();
  EXPECT_NE(parts(0), command);
  EXPECT_EQ(parts(1), parts(0));
  EXPECT_EQ(parts(2), dictation);
  EXPECT_EQ(childrenOfType<design::AppDivider>(view).size(), 2U);
}

// A layout switched while "Things to try" shows renames its keys.
TEST_F(RecentDictationsPaneTest, GettingStartedRowsFollowALayoutSwitch) {
  commandShortcut = shortcuts::ShortcutBinding::modifierOnly(shortcuts::keyCodes::rightOption);
  main.runUntilIdle();
  ActivityGettingStartedView view(dictationShortcut, commandShortcut);
  EXPECT_EQ(view.keyCaps().at(0)->accessibleName(), QStringLiteral("Right Alt"));
  const shortcuts::ScopedKeyboardLayoutNames german(std::make_shared<shortcuts::FakeKeyboardLayoutNames>(
      std::map<shortcuts::KeyCode, std::string>{}, true));
  shortcuts::announceKeyboardLayoutChange();
  EXPECT_EQ(view.keyCaps().at(0)->accessibleName(), QStringLiteral("AltGr"));
}

// Without an account service Ask cannot run: "Things to try" keeps only the dictation row.
TEST_F(RecentDictationsPaneTest, GettingStartedWithoutAskShowsOnlyDictation) {
  ActivityGettingStartedView view(dictationShortcut, commandShortcut, false);
  EXPECT_EQ(view.actions(), std::vector<ActivityGettingStartedAction>{ActivityGettingStartedAction::dictate});
  ASSERT_EQ(view.keyCaps().size(), 1U);
  const ActivityGettingStartedView withAsk(dictationShortcut, commandShortcut);
  EXPECT_EQ(view.keyCaps()[0]->displayText(), withAsk.keyCaps().at(2)->displayText());
  EXPECT_EQ(childrenOfType<design::AppDivider>(view).size(), 0U);
  services.askAvailable = false;
  auto pane = makePane();
  const auto* shown = dynamic_cast<ActivityGettingStartedView*>(
      pane->findChild<QWidget*>(QStringLiteral("activityGettingStarted")));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->actions().size(), 1U);
}

TEST_F(RecentDictationsPaneTest, PageSheetAndGettingStartedRenderInLightAndDark) {
  auto failed = paneEntry(3, 7200, "");
  failed.outcome = tavrin::library::TranscriptionOutcome::failed;
  failed.eventType = ActivityEventType::captureFailed;
  failed.retainedContent.reset();
  auto ask =
      paneEntry(4, 90000, "A long answer\nwith\nmany\nlines\nand\nmore\nthan\nsix", ActivitySource::command);
  ask.retainedContent->userText = "Summarise this";
  ask.retainedContent->selectedText = "The quarterly numbers";
  store({paneEntry(1, 60, "Dictated words for the renders"), paneEntry(2, 120, "Second"), failed, ask});
  testing::expectLibraryRenders(QStringLiteral("activity-page"), [this] { return makePane(); }, {760, 900});
  testing::expectLibraryRenders(
      QStringLiteral("activity-detail"),
      [this, ask] { return std::make_unique<ActivityDetailSheet>(ask, dates, [] {}); }, {700, 560});
  testing::expectLibraryRenders(
      QStringLiteral("activity-getting-started"),
      [this] { return std::make_unique<ActivityGettingStartedView>(dictationShortcut, commandShortcut); },
      {720, 420});
}

}  // namespace
}  // namespace tavrin::ui::library
