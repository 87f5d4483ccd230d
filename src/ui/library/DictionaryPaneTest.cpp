#include "ui/dashboard/DashboardModalLayer.h"
#include "ui/library/DictionaryPane.h"

#include <gtest/gtest.h>

#include "foundation/RandomSource.h"
#include "runtime/VirtualExecutor.h"
#include "ui/design/AppDivider.h"
#include "ui/design/AppIconButton.h"
#include "ui/library/DictionaryEntryEditorSheet.h"
#include "ui/library/HoverActionsRow.h"
#include "ui/library/LibraryEditorHost.h"
#include "ui/library/LibraryViewTestSupport.h"

namespace tavrin::ui::library {
namespace {

using namespace std::chrono_literals;
using tavrin::library::CustomVocabulary;
using testing::clickThroughWindow;
using testing::settleQtEvents;
using testing::showsText;

class DictionaryPaneTest : public ::testing::Test {
 protected:
  DictionaryPaneTest() { ui::testing::qtTestApplication(); }

  DictionaryStoreAccess access() { return {context(defaults), logs.log}; }
  CustomVocabulary::Context context(foundation::UserDefaults& store) {
    return {store, testsupport::processSandbox() / "kept", clock, random, notifications};
  }
  DictionaryEntry entry(std::string id, std::string term,
                        std::optional<std::string> description = std::nullopt) {
    return {std::move(id), std::move(term), std::move(description), clock.now()};
  }
  std::unique_ptr<DictionaryPane> makePane() {
    return std::make_unique<DictionaryPane>(
        access(),
        [this](std::function<void()> changed) {
          return engine.subscribe([changed = std::move(changed)](int, int) { changed(); });
        },
        [this] { ++creates; }, [this](const DictionaryEntry& e) { edited.push_back(e); });
  }
  static QList<HoverActionsRow*> rows(const QWidget& page) {
    return testing::childrenOfType<HoverActionsRow>(page, QStringLiteral("dictionaryRow"));
  }

  runtime::VirtualExecutor main;
  runtime::ManualClock clock;
  foundation::SeededRandomSource random{3};
  runtime::NotificationCenter notifications;
  foundation::InMemoryUserDefaults defaults;
  testing::LibraryViewLog logs;
  // Stands for the registry's selected engine.
  runtime::Published<int> engine{main, 0};
  std::vector<DictionaryEntry> edited;
  int creates = 0;
};

TEST_F(DictionaryPaneTest, ListsStoredEntriesInOrderWithCountDividersAndDescriptions) {
  auto page = makePane();
  testing::showInLibraryTestWindow(*page);
  EXPECT_TRUE(showsText(*page, "No custom words yet. Add names, jargon, or phrases you use often."));
  EXPECT_FALSE(page->sectionBar().countText().isVisibleTo(page.get()));
  EXPECT_TRUE(page->sectionBar().addButton().isVisibleTo(page.get()));

  // A save made elsewhere (an editor, a sync) reaches the open page.
  CustomVocabulary::saveEntries({entry("B", "Zeta"), entry("A", "Alpha", "Greek letter"), entry("C", "Mu")},
                                context(defaults));
  settleQtEvents();
  EXPECT_EQ(page->sectionBar().countText().text(), QStringLiteral("3"));
  const auto shown = rows(*page);
  ASSERT_EQ(shown.size(), 3U);
  EXPECT_TRUE(showsText(*shown[0], "Zeta"));
  EXPECT_TRUE(showsText(*shown[1], "Alpha"));
  EXPECT_TRUE(showsText(*shown[1], "Greek letter"));
  EXPECT_FALSE(shown[0]->findChild<QWidget*>(QStringLiteral("entryDescription")));
  EXPECT_EQ(testing::childrenOfType<design::AppDivider>(page->card()).size(), 2U);
}

TEST_F(DictionaryPaneTest, RowClickEditsHoverRevealsButtonsAndDeletingTheLastEntryStoresAnEmptyList) {
  CustomVocabulary::saveEntries({entry("A", "Alpha")}, context(defaults));
  auto page = makePane();
  testing::showInLibraryTestWindow(*page);
  auto* row = rows(*page).at(0);
  design::AppIconButton* remove = nullptr;
  for (auto* candidate : testing::childrenOfType<design::AppIconButton>(*row))
    if (candidate->accessibleName() == QStringLiteral("Remove dictionary entry")) remove = candidate;
  ASSERT_TRUE(remove);
  row->setHovered(false);
  clickThroughWindow(*remove);
  ASSERT_EQ(edited.size(), 1U);
  EXPECT_EQ(edited[0].id, "A");
  EXPECT_EQ(CustomVocabulary::loadEntries(context(defaults), logs.log).size(), 1U);

  row->setHovered(true);
  clickThroughWindow(*remove);
  EXPECT_EQ(edited.size(), 1U);
  EXPECT_TRUE(page->vocabularyEntries().empty());
  EXPECT_TRUE(CustomVocabulary::loadEntries(context(defaults), logs.log).empty());
  EXPECT_EQ(defaults.stringArray(CustomVocabulary::kTermsKey), std::vector<std::string>{});
  EXPECT_TRUE(showsText(*page, "No custom words yet. Add names, jargon, or phrases you use often."));
}

TEST_F(DictionaryPaneTest, AnEngineChangeReloadsWhatWasWrittenWithoutNotice) {
  auto page = makePane();
  testing::showInLibraryTestWindow(*page);
  runtime::NotificationCenter elsewhere;
  CustomVocabulary::saveEntries({entry("A", "Alpha")},
                                {defaults, testsupport::processSandbox() / "kept", clock, random, elsewhere});
  EXPECT_TRUE(page->vocabularyEntries().empty());
  engine = 1;
  main.runUntilIdle();
  ASSERT_EQ(page->vocabularyEntries().size(), 1U);
  EXPECT_EQ(page->vocabularyEntries()[0].term, "Alpha");
}

class DictionaryEditorTest : public DictionaryPaneTest {
 protected:
  DictionaryEditorTest() { testing::showInLibraryTestWindow(window); }
  DictionaryEntryEditorSheet* sheet() const {
    return dynamic_cast<DictionaryEntryEditorSheet*>(host.openCard());
  }

  foundation::InMemoryUserDefaults snippetDefaults;
  runtime::NotificationCenter snippetNotifications;
  tavrin::library::SnippetStore snippets{snippetDefaults, "commandModeSnippets", main,
                                         testsupport::processSandbox() / "kept", snippetNotifications};
  SnippetEditorSession snippetSession{snippets, clock, random};
  DictionaryEditorSession session{access()};
  QWidget window;
  dashboard::DashboardModalLayer modalLayer{&window};
  LibraryEditorHost host{modalLayerPresenter(modalLayer), snippetSession, session};
};

TEST_F(DictionaryEditorTest, ValidationShowsAfterTheFirstSaveAndFollowsTyping) {
  CustomVocabulary::saveEntries({entry("A", "cafe")}, context(defaults));
  host.beginNewDictionaryEntry();
  settleQtEvents();
  ASSERT_TRUE(sheet());
  EXPECT_TRUE(showsText(*sheet(), "Add word"));
  EXPECT_TRUE(showsText(*sheet(), "Teach Tavrin a name, jargon term, or phrase you use often"));
  EXPECT_TRUE(sheet()->termField().field().hasFocus());
  EXPECT_TRUE(sheet()->termField().placeholderShown());
  EXPECT_TRUE(sheet()->descriptionField().placeholderShown());
  QTest::keyClicks(&sheet()->termField().field(), QStringLiteral("  "));
  EXPECT_TRUE(sheet()->termField().placeholderShown());
  EXPECT_FALSE(sheet()->footer().message().isVisibleTo(sheet()));

  struct Step {
    QString typed;
    std::optional<QString> message;
  };
  host.saveDictionaryEntry();
  ASSERT_TRUE(sheet());
  EXPECT_EQ(sheet()->footer().message().text(), QStringLiteral("Enter a word or phrase before adding it."));
  const Step steps[] = {
      {QStringLiteral("CAF\u00C9"), QString::fromStdString(CustomVocabulary::validationMessage(
                                        {CustomVocabulary::ValidationErrorCode::duplicateTerm}))},
      {QString(61, QLatin1Char('x')), QString::fromStdString(CustomVocabulary::validationMessage(
                                          {CustomVocabulary::ValidationErrorCode::termTooLong, 60}))},
      {QString(60, QLatin1Char('x')), std::nullopt},
  };
  for (const auto& step : steps) {
    sheet()->termField().field().clear();
    QTest::keyClicks(&sheet()->termField().field(), step.typed);
    if (step.message)
      EXPECT_EQ(sheet()->footer().message().text(), *step.message);
    else
      EXPECT_FALSE(sheet()->footer().message().isVisibleTo(sheet()));
  }
  QTest::keyClicks(&sheet()->descriptionField().field(), QStringLiteral("   "));
  const auto id = session.draft()->entryID;
  QTest::keyClick(&sheet()->descriptionField().field(), Qt::Key_Return);
  settleQtEvents();
  EXPECT_FALSE(host.openCard());
  const auto stored = CustomVocabulary::loadEntries(context(defaults), logs.log);
  ASSERT_EQ(stored.size(), 2U);
  EXPECT_EQ(stored[1].id, id);
  EXPECT_EQ(stored[1].description, std::nullopt);
}

TEST_F(DictionaryEditorTest, AnUnchangedEditSavesInPlaceAndEscapeInEitherFieldCancels) {
  CustomVocabulary::saveEntries({entry("A", "Alpha", "first"), entry("B", "Beta")}, context(defaults));
  for (const bool inTerm : {true, false}) {
    host.beginEditingDictionaryEntry(entry("A", "Alpha", "first"));
    settleQtEvents();
    auto& field = inTerm ? sheet()->termField().field() : sheet()->descriptionField().field();
    QTest::keyClicks(&field, QStringLiteral("zz"));
    QTest::keyClick(&field, Qt::Key_Escape);
    settleQtEvents();
    EXPECT_FALSE(host.openCard());
  }
  EXPECT_EQ(CustomVocabulary::loadEntries(context(defaults), logs.log)[0].term, "Alpha");

  clock.advance(60s);
  host.beginEditingDictionaryEntry(CustomVocabulary::loadEntries(context(defaults), logs.log)[0]);
  settleQtEvents();
  EXPECT_TRUE(showsText(*sheet(), "Edit word"));
  EXPECT_EQ(sheet()->descriptionField().field().text(), QStringLiteral("first"));
  host.saveDictionaryEntry();
  settleQtEvents();
  EXPECT_FALSE(host.openCard());
  const auto stored = CustomVocabulary::loadEntries(context(defaults), logs.log);
  ASSERT_EQ(stored.size(), 2U);
  EXPECT_EQ(stored[0].id, "A");
  EXPECT_EQ(stored[0].updatedAt, clock.now());
}

TEST_F(DictionaryEditorTest, PageAndEditorRenderInLightAndDark) {
  CustomVocabulary::saveEntries({entry("A", "Tavrin", "The app's name"), entry("B", "Kubernetes")},
                                context(defaults));
  testing::expectLibraryRenders(QStringLiteral("dictionary-page"), [this] { return makePane(); }, {720, 420});
  DictionaryEntryEditorDraft draft{DictionaryEntryEditorDraft::Mode::create, "X", "", ""};
  testing::expectLibraryRenders(
      QStringLiteral("dictionary-editor"),
      [&draft] {
        return std::make_unique<DictionaryEntryEditorSheet>(
            draft, [] { return std::optional<std::string>("Enter a word or phrase before adding it."); },
            [] {}, [] {});
      },
      {459, 252});
}

}  // namespace
}  // namespace tavrin::ui::library
