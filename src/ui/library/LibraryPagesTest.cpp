// The app state's headers first: they must not see Qt's keyword macros.
#include "app/AppStateTestKit.h"

#include "ui/dashboard/DashboardModalLayer.h"
#include "ui/library/LibraryPages.h"

#include <gtest/gtest.h>

#include "ui/library/DictionaryEntryEditorSheet.h"
#include "ui/library/LibraryViewTestSupport.h"

namespace tavrin::ui::library {
namespace {

using tavrin::library::CustomVocabulary;
using testing::childrenOfType;
using testing::settleQtEvents;
using testing::showsText;

class LibraryPagesTest : public ::testing::Test {
 protected:
  QApplication& application = ui::testing::qtTestApplication();
  app::testing::AppStateKit kit{"library-pages"};
  std::shared_ptr<app::AppState> appState = kit.make();
  ActivityDateTexts dates{"en_US", "UTC", kit.main.clock()};
  QWidget window;
  dashboard::DashboardModalLayer modalLayer{&window};
  LibraryPages pages{*appState, modalLayerPresenter(modalLayer), dates};
};

TEST_F(LibraryPagesTest, DictionaryEditsLandInTheStoreTheAppStateObserves) {
  testing::showInLibraryTestWindow(window);
  auto page = pages.makeDictionaryPage();
  testing::showInLibraryTestWindow(*page);
  page->sectionBar().addButton().click();
  settleQtEvents();
  auto* sheet = dynamic_cast<DictionaryEntryEditorSheet*>(pages.modals().openCard());
  ASSERT_TRUE(sheet);
  QTest::keyClicks(&sheet->termField().field(), QStringLiteral("Tavrin"));
  pages.modals().saveDictionaryEntry();
  kit.main.runUntilIdle();
  settleQtEvents();

  const auto stored = CustomVocabulary::loadEntries(appState->vocabularyContext(), appState->diagnosticLog());
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_EQ(stored[0].term, "Tavrin");
  EXPECT_EQ(appState->observedVocabularyEntries, stored);
  ASSERT_EQ(page->vocabularyEntries(), stored);

  page->deleteEntry(stored[0].id);
  kit.main.runUntilIdle();
  EXPECT_TRUE(appState->observedVocabularyEntries.empty());
  EXPECT_TRUE(
      CustomVocabulary::loadEntries(appState->vocabularyContext(), appState->diagnosticLog()).empty());
}

TEST_F(LibraryPagesTest, TheActivityPageListsTheAppStatesOwnHistory) {
  auto page = pages.makeActivityPage();
  testing::showInLibraryTestWindow(*page);
  EXPECT_TRUE(page->showsGettingStarted());
  tavrin::library::TranscriptionEntry entry;
  entry.timestamp = kit.main.clock().now();
  entry.retainedContent = tavrin::library::ActivityRetainedContent{};
  entry.retainedContent->previewText = "Dictated into the sandbox";
  appState->transcriptionHistory().setEntries({entry});
  kit.main.runUntilIdle();
  settleQtEvents();
  EXPECT_FALSE(page->showsGettingStarted());
  EXPECT_TRUE(showsText(*page, "Dictated into the sandbox"));
}

}  // namespace
}  // namespace tavrin::ui::library
