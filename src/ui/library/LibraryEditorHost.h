#pragma once
// The dashboard's part in editing snippets and dictionary words and in showing an activity
// entry's detail: it holds the open draft with its attempted-save mark (one card at a time),
// has the card shown over the dashboard's scrim, recomputes the validation message after
// every edit once a save was attempted, saves through the stores and closes. Cancel, Escape
// and a click on the scrim close without saving; closing clears the keyboard focus.
// Main thread only.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "ui/library/ActivityDateTexts.h"
#include "ui/library/ActivityEntryTexts.h"
#include "ui/library/DictionaryEditing.h"
#include "ui/library/SnippetEditing.h"

namespace tavrin::ui::dashboard {
class DashboardModalLayer;
}

namespace tavrin::ui::library {

// How the dashboard shows one card over its pages: `present` shows the card (taking it over)
// with the action a click on the scrim runs; `dismiss` removes the card shown.
struct LibraryModalPresenter {
  std::function<void(QWidget* card, std::function<void()> onScrimClick)> present;
  std::function<void()> dismiss;
};

// The presenter that shows the cards on the dashboard's modal layer.
LibraryModalPresenter modalLayerPresenter(dashboard::DashboardModalLayer& layer);

class LibraryEditorHost {
 public:
  LibraryEditorHost(LibraryModalPresenter presenter, SnippetEditorSession& snippets,
                    DictionaryEditorSession& dictionary);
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
  // Closes every open card without saving, as each one's Cancel does.
  void dismissAll();

  // The card shown, if any.
  QWidget* openCard() const { return card_.data(); }

 private:
  void show(QWidget* card);
  void close();

  LibraryModalPresenter presenter_;
  SnippetEditorSession& snippets_;
  DictionaryEditorSession& dictionary_;
  QPointer<QWidget> card_;
  std::optional<TranscriptionEntry> activityDetailEntry_;
};

}  // namespace tavrin::ui::library
