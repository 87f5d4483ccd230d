// The app state's headers first: they must not see Qt's keyword macros.
#include "app/AppStateTestKit.h"
#include "app/library/LibrarySync.h"
#include "app/speech/SpeechModel.h"

#include "ui/dashboard/DashboardModalLayer.h"
#include "ui/library/LibraryPages.h"

#include <gtest/gtest.h>

#include "speech/foundation/ModelHubTransport.h"
#include "ui/library/DictionaryEntryEditorSheet.h"
#include "ui/library/LibraryViewTestSupport.h"
#include "ui/setup/ModelDownloadRow.h"
#include "ui/setup/VocabularyModelStatusView.h"

namespace tavrin::ui::library {
namespace {

using tavrin::library::CustomVocabulary;
using testing::childrenOfType;
using testing::settleQtEvents;
using testing::showsText;

class LibraryPagesTest : public ::testing::Test {
 protected:
  // A Dictionary page on `wordKit`'s app state, shown once the dictionary's first word is added
  // (which prepares the vocabulary model), with the vocabulary model's views on it.
  struct DictionaryWithAWord {
    std::shared_ptr<app::AppState> state;
    std::unique_ptr<LibraryPages> pages;
    std::unique_ptr<DictionaryPane> page;
    QList<setup::VocabularyModelStatusView*> views;
  };
  DictionaryWithAWord dictionaryWithAWord(app::testing::AppStateKit& wordKit) {
    DictionaryWithAWord shown;
    shown.state = wordKit.make();
    shown.pages = std::make_unique<LibraryPages>(*shown.state, modalLayerPresenter(modalLayer), dates);
    shown.page = shown.pages->makeDictionaryPage();
    testing::showInLibraryTestWindow(*shown.page);
    CustomVocabulary::saveEntries(
        {CustomVocabulary::entryFromDraft("A", "Kubernetes", "", wordKit.main.clock().now())},
        shown.state->vocabularyContext());
    wordKit.main.runUntilIdle();
    settleQtEvents();
    shown.views = childrenOfType<setup::VocabularyModelStatusView>(*shown.page);
    return shown;
  }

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
  EXPECT_EQ(appState->librarySync().observedVocabularyEntries(), stored);
  ASSERT_EQ(page->vocabularyEntries(), stored);

  page->deleteEntry(stored[0].id);
  kit.main.runUntilIdle();
  EXPECT_TRUE(appState->librarySync().observedVocabularyEntries().empty());
  EXPECT_TRUE(
      CustomVocabulary::loadEntries(appState->vocabularyContext(), appState->diagnosticLog()).empty());
}

// The Dictionary page shows the vocabulary model's download that the first word starts, with
// the speech model's widgets: bar, "x MB of y MB" and Cancel.
TEST_F(LibraryPagesTest, TheDictionaryPageShowsTheVocabularyModelsDownload) {
  auto page = pages.makeDictionaryPage();
  testing::showInLibraryTestWindow(*page);
  const auto views = childrenOfType<setup::VocabularyModelStatusView>(*page);
  ASSERT_EQ(views.size(), 1U);
  EXPECT_FALSE(views[0]->isVisible()) << "nothing to show while the model is not needed";

  app::ModelWarmupProgress progress;
  progress.fractionCompleted = 0.4;
  progress.completedBytes = 244'000'000;
  progress.totalBytes = 610'000'000;
  appState->speechModel().vocabularyModelStatus =
      app::ModelWarmupStatus{app::ModelWarmupStatus::Downloading{progress}};
  kit.main.runUntilIdle();
  settleQtEvents();
  EXPECT_TRUE(views[0]->isVisible());
  EXPECT_EQ(views[0]->download().progressText(),
            QStringLiteral("Downloading vocabulary model (40%). 244.0 MB of 610.0 MB"));
  EXPECT_EQ(views[0]->download().progressPercent(), 40);
  EXPECT_TRUE(views[0]->download().canCancel());
  EXPECT_TRUE(
      ui::testing::saveRender(page->grab().toImage(), QStringLiteral("dictionary-vocabulary-download")));
}

// The vocabulary model's row on the Dictionary page says that its download waits for the model
// hub, and counts the wait down on the clock.
TEST_F(LibraryPagesTest, TheDictionaryPageCountsTheVocabularyDownloadsWaitDown) {
  app::testing::AppStateKit waitingKit{"library-pages-wait"};
  waitingKit.services.transcriber = waitingKit.engine;
  pipeline::TranscriptionWarmupProgress limited;
  limited.phase = pipeline::TranscriptionWarmupProgress::Phase::downloading;
  limited.fractionCompleted = 0.4;
  limited.completedBytes = 244'000'000;
  limited.totalBytes = 610'000'000;
  limited.rateLimitWaitSeconds = 5;
  waitingKit.engine->vocabularyProgress = {limited};
  waitingKit.engine->vocabularyHeld = runtime::Completion<bool>();
  const auto shown = dictionaryWithAWord(waitingKit);
  const auto& views = shown.views;
  ASSERT_EQ(views.size(), 1U);
  const struct {
    int seconds;
    QString text;
  } steps[] = {
      {0, QStringLiteral("The model hub is limiting downloads: going on in 5 s (40%). 244.0 MB of 610.0 MB")},
      {3, QStringLiteral("The model hub is limiting downloads: going on in 2 s (40%). 244.0 MB of 610.0 MB")},
  };
  for (const auto& step : steps) {
    waitingKit.main.advance(std::chrono::seconds(step.seconds));
    settleQtEvents();
    EXPECT_TRUE(views[0]->isVisible());
    EXPECT_EQ(views[0]->download().progressText(), step.text) << step.seconds;
  }
  shown.state->speechModel().cancelVocabularyModel("settings_cancel");
  waitingKit.main.runUntilIdle();
}

// A failed download of the vocabulary model names that model, not the speech model, which is
// ready: the Dictionary page shows the failure with what went wrong.
TEST_F(LibraryPagesTest, TheDictionaryPageNamesTheVocabularyModelWhoseDownloadFailed) {
  struct Case {
    const char* name;
    std::exception_ptr failure;
    QString expected;
  };
  const Case cases[] = {
      {"a failure of no known kind", std::make_exception_ptr(std::runtime_error("the disk went away")),
       QStringLiteral("Vocabulary model: Tavrin could not finish preparing the vocabulary model. Retry to "
                      "continue.")},
      {"offline",
       std::make_exception_ptr(vocalframe::foundation::TransportError(
           vocalframe::foundation::TransportErrorKind::notConnectedToInternet, "offline")),
       QStringLiteral(
           "Vocabulary model: Tavrin could not download the vocabulary model because this computer "
           "is offline. Reconnect and retry.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::testing::AppStateKit failingKit{"library-pages-vocabulary-failure"};
    failingKit.services.transcriber = failingKit.engine;
    failingKit.engine->vocabularyFailure = c.failure;
    const auto shown = dictionaryWithAWord(failingKit);
    const auto& views = shown.views;
    ASSERT_EQ(views.size(), 1U);
    EXPECT_TRUE(views[0]->isVisible());
    EXPECT_TRUE(views[0]->text().startsWith(c.expected)) << views[0]->text().toStdString();
    EXPECT_FALSE(views[0]->text().contains(QStringLiteral("speech model"))) << views[0]->text().toStdString();
    EXPECT_TRUE(views[0]->download().canRetry());
  }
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
