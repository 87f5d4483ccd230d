#pragma once
// What the dashboard needs to host the library pages: the Activity, Snippets and Dictionary
// pages built over the app state's own stores (its history, its snippet store, and its
// vocabulary context over its settings store), and the editors and activity detail shown
// through the dashboard's presenter. The pages are made on demand and owned by whoever parents them; this
// object must outlive them. Main thread only.

#include <QWidget>
#include <memory>

#include "ui/library/ActivityDateTexts.h"
#include "ui/library/DictionaryPane.h"
#include "ui/library/LibraryEditorHost.h"
#include "ui/library/RecentDictationsPane.h"
#include "ui/library/SnippetsPane.h"

namespace tavrin::app {
class AppState;
}

namespace tavrin::ui::library {

class LibraryPages {
 public:
  LibraryPages(app::AppState& appState, LibraryModalPresenter presenter,
               const ActivityDateTexts& dates = ActivityDateTexts::current(),
               DictionaryPane::EngineSelectionObserver observeEngineSelection = {});

  std::unique_ptr<RecentDictationsPane> makeActivityPage();
  std::unique_ptr<SnippetsPane> makeSnippetsPage();
  std::unique_ptr<DictionaryPane> makeDictionaryPage();

  LibraryEditorHost& modals() { return host_; }

 private:
  DictionaryStoreAccess dictionaryAccess() const;

  app::AppState& appState_;
  const ActivityDateTexts& dates_;
  DictionaryPane::EngineSelectionObserver observeEngineSelection_;
  RecentDictationsServices activityServices_;
  SnippetEditorSession snippetSession_;
  DictionaryEditorSession dictionarySession_;
  LibraryEditorHost host_;
};

}  // namespace tavrin::ui::library
