#pragma once
// The dashboard's "Snippets" page: the saved snippets in a table card, each row with its
// validation problem, an edit and a delete button revealed on hover, and the empty state
// inviting the first snippet. It redraws whenever the store's list changes. Adding and
// editing go to the dashboard through the two callbacks; deleting happens here.
// Main thread only.

#include <QVBoxLayout>
#include <QWidget>
#include <functional>

#include "library/SnippetStore.h"
#include "runtime/ObserverList.h"
#include "ui/library/LibraryPageLayout.h"
#include "ui/library/SnippetEditing.h"

namespace tavrin::ui::library {

class SnippetsPane : public QWidget {
 public:
  SnippetsPane(tavrin::library::SnippetStore& store, std::function<void()> onCreateSnippet,
               std::function<void(const tavrin::library::Snippet&)> onEditSnippet, QWidget* parent = nullptr);

  // Rebuilds from the store's current list (the store's changes call it).
  void reload();
  QWidget& card() const { return *card_; }
  LibrarySectionBar& sectionBar() const { return *bar_; }

 private:
  QWidget* makeRow(const SnippetSummaryRowModel& row, bool last);
  QWidget* makeEmptyState();

  tavrin::library::SnippetStore& store_;
  std::function<void()> onCreateSnippet_;
  std::function<void(const tavrin::library::Snippet&)> onEditSnippet_;
  LibrarySectionBar* bar_;
  QWidget* card_;
  QVBoxLayout* cardLayout_;
  runtime::Subscription subscription_;
};

}  // namespace tavrin::ui::library
