#include "ui/dashboard/DashboardModalLayer.h"
#include "ui/library/SnippetsPane.h"

#include <gtest/gtest.h>

#include <QCheckBox>

#include "foundation/RandomSource.h"
#include "runtime/VirtualExecutor.h"
#include "testsupport/TestEnvironment.h"
#include "ui/design/AppButton.h"
#include "ui/design/AppDivider.h"
#include "ui/design/AppIconButton.h"
#include "ui/library/HoverActionsRow.h"
#include "ui/library/LibraryEditorHost.h"
#include "ui/library/LibraryViewTestSupport.h"
#include "ui/library/SnippetEditorSheet.h"

namespace tavrin::ui::library {
namespace {

using tavrin::library::Snippet;
using tavrin::library::SnippetStore;
using testing::clickThroughWindow;
using testing::settleQtEvents;
using testing::showsText;

Snippet makePaneSnippet(std::uint8_t n, std::string trigger, std::string content,
                        std::vector<std::string> aliases = {}) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = n;
  return Snippet{foundation::Uuid(bytes), std::move(trigger), std::move(aliases),
                 Snippet::Kind::insert,   std::move(content), {}};
}

class SnippetsPaneTest : public ::testing::Test {
 protected:
  SnippetsPaneTest() { ui::testing::qtTestApplication(); }

  void settle() {
    main.runUntilIdle();
    settleQtEvents();
  }
  QList<HoverActionsRow*> rows(const QWidget& page) const {
    return testing::childrenOfType<HoverActionsRow>(page, QStringLiteral("snippetRow"));
  }
  static design::AppIconButton* button(QWidget& row, const char* label) {
    for (auto* candidate : testing::childrenOfType<design::AppIconButton>(row))
      if (candidate->accessibleName() == QLatin1String(label)) return candidate;
    return nullptr;
  }

  runtime::VirtualExecutor main;
  foundation::InMemoryUserDefaults defaults;
  runtime::NotificationCenter notifications;
  SnippetStore store{defaults, "commandModeSnippets", main, testsupport::processSandbox() / "kept",
                     notifications};
  std::vector<Snippet> edited;
  int creates = 0;
};

TEST_F(SnippetsPaneTest, EmptyStateUntilTheFirstSnippetThenCountButtonAndTable) {
  SnippetsPane page(
      store, [this] { ++creates; }, [this](const Snippet& s) { edited.push_back(s); });
  testing::showInLibraryTestWindow(page);
  EXPECT_TRUE(page.findChild<QWidget*>(QStringLiteral("snippetsEmptyState")));
  EXPECT_FALSE(page.sectionBar().countText().isVisibleTo(&page));
  EXPECT_FALSE(page.sectionBar().addButton().isVisibleTo(&page));
  EXPECT_TRUE(showsText(page, "Saved snippets"));

  store.setSnippets({makePaneSnippet(1, "signature", "Kind regards"), makePaneSnippet(2, "addr", "1 Main St"),
                     makePaneSnippet(3, "sig2", "Best")});
  settle();
  EXPECT_FALSE(page.findChild<QWidget*>(QStringLiteral("snippetsEmptyState")));
  EXPECT_EQ(page.sectionBar().countText().text(), QStringLiteral("3"));
  EXPECT_TRUE(page.sectionBar().addButton().isVisibleTo(&page));
  EXPECT_EQ(rows(page).size(), 3U);
  // One divider under the table header and one between each two rows.
  EXPECT_EQ(testing::childrenOfType<design::AppDivider>(page.card()).size(), 3U);
  page.sectionBar().addButton().click();
  EXPECT_EQ(creates, 1);
}

TEST_F(SnippetsPaneTest, RowsShowDisplayTextsAndTheirValidationProblem) {
  struct Case {
    std::vector<Snippet> list;
    std::size_t row;
    std::string trigger, content;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {{makePaneSnippet(1, "   ", "Kind regards")}, 0, "Untitled snippet", "Kind regards", "Add a snippet."},
      {{makePaneSnippet(1, "sig", " \n ")}, 0, "sig", "No text", "Add text for Tavrin to insert."},
      {{makePaneSnippet(1, "sig", "A"), makePaneSnippet(2, "Sig", "B")}, 0, "sig", "A", std::nullopt},
      {{makePaneSnippet(1, "sig", "A"), makePaneSnippet(2, "Sig", "B")},
       1,
       "Sig",
       "B",
       "Snippet or alias already used by another snippet."},
  };
  for (const auto& c : cases) {
    store.setSnippets(c.list);
    const auto rows = snippetSummaryRows(store);
    ASSERT_GT(rows.size(), c.row);
    EXPECT_EQ(rows[c.row].displayTrigger, c.trigger);
    EXPECT_EQ(rows[c.row].displayContent, c.content);
    EXPECT_EQ(rows[c.row].validationMessage, c.message) << c.trigger;
  }
}

TEST_F(SnippetsPaneTest, ButtonsTakeClicksOnlyWhileHoveredAndDeleteOnlyDeletes) {
  store.setSnippets(
      {makePaneSnippet(1, "signature", "Kind regards"), makePaneSnippet(2, "addr", "1 Main St")});
  SnippetsPane page(
      store, [this] { ++creates; }, [this](const Snippet& s) { edited.push_back(s); });
  testing::showInLibraryTestWindow(page);
  auto* row = rows(page).at(0);
  auto* remove = button(*row, "Delete snippet");
  ASSERT_TRUE(remove);
  // The pointer over the row, then away from it.
  QTest::mouseMove(page.windowHandle(), row->mapTo(&page, row->rect().center()));
  settleQtEvents();
  EXPECT_TRUE(row->isHovered());
  QTest::mouseMove(page.windowHandle(), QPoint(2, 2));
  settleQtEvents();
  EXPECT_FALSE(row->isHovered());
  // Not hovered: the click at the delete button lands on the row, which opens the editor.
  row->setHovered(false);
  clickThroughWindow(*remove);
  ASSERT_EQ(edited.size(), 1U);
  EXPECT_EQ(edited[0].triggerPhrase, "signature");
  EXPECT_EQ(store.snippets().size(), 2U);

  row->setHovered(true);
  clickThroughWindow(*remove);
  settle();
  EXPECT_EQ(edited.size(), 1U);
  ASSERT_EQ(store.snippets().size(), 1U);
  EXPECT_EQ(store.snippets()[0].triggerPhrase, "addr");
  EXPECT_EQ(rows(page).size(), 1U);
}

class SnippetEditorTest : public SnippetsPaneTest {
 protected:
  SnippetEditorTest() { testing::showInLibraryTestWindow(window); }

  SnippetEditorSheet* sheet() const { return dynamic_cast<SnippetEditorSheet*>(host.openCard()); }

  runtime::ManualClock clock;
  foundation::SeededRandomSource random{7};
  SnippetEditorSession session{store, clock, random};
  testing::LibraryViewLog logs;
  foundation::InMemoryUserDefaults vocabularyDefaults;
  DictionaryEditorSession dictionary{DictionaryStoreAccess{
      {vocabularyDefaults, testsupport::processSandbox() / "kept", clock, random, notifications}, logs.log}};
  QWidget window;
  dashboard::DashboardModalLayer modalLayer{&window};
  LibraryEditorHost host{modalLayerPresenter(modalLayer), session, dictionary};
};

TEST_F(SnippetEditorTest, NewSnippetFocusesTheTriggerShowsMessagesLiveAndSavesTheDraft) {
  host.beginNewSnippet();
  settleQtEvents();
  ASSERT_TRUE(sheet());
  EXPECT_TRUE(showsText(*sheet(), "Add new snippet"));
  EXPECT_TRUE(sheet()->triggerField().field().hasFocus());
  EXPECT_FALSE(sheet()->footer().message().isVisibleTo(sheet()));
  EXPECT_TRUE(sheet()->contentPlaceholderShown());

  host.saveSnippet();
  ASSERT_TRUE(sheet());
  EXPECT_EQ(sheet()->footer().message().text(), QStringLiteral("Add a snippet."));
  QTest::keyClicks(&sheet()->triggerField().field(), QStringLiteral("signature"));
  EXPECT_EQ(sheet()->footer().message().text(), QStringLiteral("Add text for Tavrin to insert."));
  QTest::keyClicks(&sheet()->contentView(), QStringLiteral("  "));
  EXPECT_TRUE(sheet()->contentPlaceholderShown());
  QTest::keyClicks(&sheet()->contentView(), QStringLiteral("Kind regards"));
  EXPECT_FALSE(sheet()->contentPlaceholderShown());
  EXPECT_FALSE(sheet()->footer().message().isVisibleTo(sheet()));

  const auto id = session.draft()->snippetID;
  host.saveSnippet();
  settle();
  EXPECT_FALSE(host.openCard());
  ASSERT_EQ(store.snippets().size(), 1U);
  EXPECT_EQ(store.snippets()[0].id, id);
  EXPECT_EQ(store.snippets()[0].content, "  Kind regards");
}

TEST_F(SnippetEditorTest, EscapeInEveryInputAndAClickOnTheScrimCancelWithoutSaving) {
  const Snippet stored = makePaneSnippet(1, "addr", "1 Main St", {"address", "home address"});
  store.setSnippets({stored});
  const std::vector<std::function<QWidget&(SnippetEditorSheet&)>> inputs = {
      [](SnippetEditorSheet& s) -> QWidget& { return s.triggerField().field(); },
      [](SnippetEditorSheet& s) -> QWidget& { return s.aliasesField().field(); },
      [](SnippetEditorSheet& s) -> QWidget& { return s.contentView(); },
  };
  for (const auto& input : inputs) {
    host.beginEditingSnippet(stored);
    settleQtEvents();
    QWidget& target = input(*sheet());
    target.setFocus();
    QTest::keyClicks(&target, QStringLiteral("x"));
    QTest::keyClick(&target, Qt::Key_Escape);
    settleQtEvents();
    EXPECT_FALSE(host.openCard());
    EXPECT_FALSE(session.draft());
  }
  host.beginEditingSnippet(stored);
  settleQtEvents();
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(4, 4));
  settle();
  EXPECT_FALSE(host.openCard());
  EXPECT_EQ(store.snippets(), std::vector<Snippet>{stored});
}

TEST_F(SnippetEditorTest, AliasesShowJoinedAndCountOnlyWhileSwitchedOn) {
  const Snippet stored = makePaneSnippet(1, "addr", "1 Main St", {"addr home", "home address"});
  store.setSnippets({stored});
  host.beginEditingSnippet(stored);
  settleQtEvents();
  EXPECT_TRUE(showsText(*sheet(), "Edit snippet"));
  EXPECT_TRUE(sheet()->aliasesSwitch().isChecked());
  EXPECT_EQ(sheet()->aliasesField().field().text(), QStringLiteral("addr home, home address"));
  ASSERT_TRUE(sheet()->triggerField().field().hasFocus());
  QTest::mouseClick(&sheet()->aliasesSwitch(), Qt::LeftButton);
  EXPECT_FALSE(sheet()->aliasesSwitch().isChecked());
  EXPECT_TRUE(sheet()->triggerField().field().hasFocus());
  EXPECT_FALSE(sheet()->aliasBlock().isVisibleTo(sheet()));
  EXPECT_EQ(session.draft()->aliasesText, "addr home, home address");
  host.saveSnippet();
  settle();
  ASSERT_EQ(store.snippets().size(), 1U);
  EXPECT_EQ(store.snippets()[0].id, stored.id);
  EXPECT_TRUE(store.snippets()[0].aliases.empty());
}

// The parts of the open editor a user reads and clicks, in the card's coordinates.
std::vector<std::pair<std::string, QRect>> editorPartRects(SnippetEditorSheet& sheet) {
  std::vector<std::pair<std::string, QRect>> parts;
  const auto add = [&](const std::string& name, const QWidget* part) {
    if (part && part->isVisibleTo(&sheet))
      parts.emplace_back(name, QRect(part->mapTo(&sheet, QPoint()), part->size()));
  };
  add("snippet row", sheet.triggerField().parentWidget());
  add("aliases switch", &sheet.aliasesSwitch());
  add("aliases field", sheet.aliasesField().parentWidget());
  for (auto* text : testing::childrenOfType<design::AppText>(sheet)) {
    for (const char* shown : {"Aliases", "Separate aliases with commas.", "Add new snippet", "Edit snippet"})
      if (text->text() == QLatin1String(shown)) add(shown, text);
  }
  add("text area", sheet.contentView().parentWidget());
  add("validation line", &sheet.footer().message());
  for (auto* button : testing::childrenOfType<design::AppButton>(sheet))
    add(button->text().toStdString(), button);
  return parts;
}

// In the smallest dashboard window, with the aliases switched on while the card is open (and
// with a validation line), every part has its own room inside the card.
TEST_F(SnippetEditorTest, NothingOverlapsWithTheAliasesOnInTheSmallestWindow) {
  window.resize(720, 480);  // the dashboard window's minimum size
  settleQtEvents();
  host.beginNewSnippet();
  settleQtEvents();
  ASSERT_TRUE(sheet());
  for (const bool withMessage : {false, true}) {
    SCOPED_TRACE(withMessage ? "with the validation line" : "without a message");
    if (!sheet()->aliasesSwitch().isChecked()) QTest::mouseClick(&sheet()->aliasesSwitch(), Qt::LeftButton);
    if (withMessage) host.saveSnippet();
    settleQtEvents();
    ASSERT_TRUE(sheet()->aliasBlock().isVisibleTo(sheet()));
    const auto parts = editorPartRects(*sheet());
    ASSERT_EQ(parts.size(), withMessage ? 10U : 9U);
    const QRect card = sheet()->rect();
    EXPECT_TRUE(window.rect().contains(QRect(sheet()->mapTo(&window, QPoint()), sheet()->size())));
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_TRUE(card.contains(parts[i].second)) << parts[i].first;
      EXPECT_GT(parts[i].second.height(), 0) << parts[i].first;
      for (std::size_t j = i + 1; j < parts.size(); ++j)
        EXPECT_FALSE(parts[i].second.intersects(parts[j].second))
            << parts[i].first << " and " << parts[j].first;
    }
  }
  ui::testing::saveRender(window.grab().toImage(), QStringLiteral("snippet-editor-aliases-smallest-window"));
}

TEST_F(SnippetEditorTest, PageAndEditorRenderInLightAndDark) {
  store.setSnippets({makePaneSnippet(1, "signature", "Kind regards,\nSam"), makePaneSnippet(2, "sig", "")});
  testing::expectLibraryRenders(QStringLiteral("snippets-page"),
                                [this] {
                                  return std::make_unique<SnippetsPane>(
                                      store, [] {}, [](const Snippet&) {});
                                },
                                {720, 480});
  testing::expectLibraryRenders(QStringLiteral("snippets-page-empty"),
                                [this] {
                                  store.setSnippets({});
                                  return std::make_unique<SnippetsPane>(
                                      store, [] {}, [](const Snippet&) {});
                                },
                                {720, 400});
  SnippetEditorDraft draft = SnippetEditorDraft::of(makePaneSnippet(3, "addr", "1 Main St", {"home"}));
  testing::expectLibraryRenders(QStringLiteral("snippet-editor"),
                                [&draft] {
                                  return std::make_unique<SnippetEditorSheet>(
                                      draft, [] { return std::optional<std::string>("Add a snippet."); },
                                      [] {}, [] {});
                                },
                                {459, 480});
}

}  // namespace
}  // namespace tavrin::ui::library
