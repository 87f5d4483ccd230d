#pragma once
// The dashboard's part in editing snippets and dictionary words and in showing an activity
// entry's detail: it holds the open draft
// with its attempted-save mark (at most one editor at a time), shows the editor card over
// the scrim on `window`, recomputes the validation message after every edit once a save was
// attempted, saves through the stores and closes. Cancel, Escape and a click on the scrim
// close without saving; closing clears the keyboard focus. Main thread only.

#include <QPointer>
#include <QWidget>

#include "ui/design/DashboardModalHost.h"
#include "ui/library/ActivityDateTexts.h"
#include "ui/library/ActivityEntryTexts.h"
#include "ui/library/DictionaryEditing.h"
#include "ui/library/SnippetEditing.h"

namespace tavrin::ui::library {

class LibraryEditorHost {
 public:
  LibraryEditorHost(QWidget& window, SnippetEditorSession& snippets, DictionaryEditorSession& dictionary);
  ~LibraryEditorHost();
  LibraryEditorHost(const LibraryEditorHost&) = delete;
  LibraryEditorHost& operator=(const LibraryEditorHost&) = delete;

  // The Snippets page's callbacks.
  void beginNewSnippet();
  void beginEditingSnippet(const tavrin::library::Snippet& snippet);
  // The Dictionary page's callbacks.
  void beginNewDictionaryEntry();
  void beginEditingDictionaryEntry(const DictionaryEntry& entry);

  // The activity page's row click: the entry's detail sheet, until "Done", Escape or the scrim.
  void showActivityDetail(const TranscriptionEntry& entry, const ActivityDateTexts& dates);
  const std::optional<TranscriptionEntry>& activityDetailEntry() const { return activityDetailEntry_; }

  void saveSnippet();
  void saveDictionaryEntry();
  // Closes every open editor without saving, as each one's Cancel does.
  void dismissAll();

  // The open editor's layer (scrim and card), if any.
  design::DashboardModalHost* openLayer() const { return layer_.data(); }

 private:
  void show(QWidget* card);
  void close();

  QWidget& window_;
  SnippetEditorSession& snippets_;
  DictionaryEditorSession& dictionary_;
  QPointer<design::DashboardModalHost> layer_;
  std::optional<TranscriptionEntry> activityDetailEntry_;
};

}  // namespace tavrin::ui::library
