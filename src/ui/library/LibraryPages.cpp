// The app state's headers first: they must not see Qt's keyword macros.
#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/speech/SpeechModel.h"

#include "ui/library/LibraryPages.h"
#include "ui/setup/VocabularyModelStatusView.h"

namespace tavrin::ui::library {

LibraryPages::LibraryPages(app::AppState& appState, LibraryModalPresenter presenter,
                           const ActivityDateTexts& dates,
                           DictionaryPane::EngineSelectionObserver observeEngineSelection)
    : appState_(appState),
      dates_(dates),
      observeEngineSelection_(std::move(observeEngineSelection)),
      activityServices_{appState.transcriptionHistory(),
                        appState.unreadableHistoryNotice(),
                        {dates, appState.pasteboard(), appState.mainExecutor()},
                        appState.shortcuts().shortcutBinding,
                        appState.shortcuts().commandShortcutBinding,
                        appState.account().tavrinAppConfig().has_value()},
      snippetSession_(appState.snippetStore(), appState.mainExecutor().clock(),
                      foundation::SystemRandomSource::shared()),
      dictionarySession_(dictionaryAccess()),
      host_(std::move(presenter), snippetSession_, dictionarySession_) {}

DictionaryStoreAccess LibraryPages::dictionaryAccess() const {
  return {appState_.vocabularyContext(), appState_.diagnosticLog()};
}

std::unique_ptr<RecentDictationsPane> LibraryPages::makeActivityPage() {
  return std::make_unique<RecentDictationsPane>(activityServices_, [this](const TranscriptionEntry& entry) {
    host_.showActivityDetail(entry, dates_);
  });
}

std::unique_ptr<SnippetsPane> LibraryPages::makeSnippetsPage() {
  return std::make_unique<SnippetsPane>(
      appState_.snippetStore(), [this] { host_.beginNewSnippet(); },
      [this](const tavrin::library::Snippet& snippet) { host_.beginEditingSnippet(snippet); });
}

std::unique_ptr<DictionaryPane> LibraryPages::makeDictionaryPage() {
  auto page = std::make_unique<DictionaryPane>(
      dictionaryAccess(), observeEngineSelection_, [this] { host_.beginNewDictionaryEntry(); },
      [this](const DictionaryEntry& entry) { host_.beginEditingDictionaryEntry(entry); });
  page->showModelStatus(new setup::VocabularyModelStatusView(appState_.speechModel()));
  return page;
}

}  // namespace tavrin::ui::library
