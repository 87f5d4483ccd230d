#include "ui/library/LibraryEditorHost.h"

#include <QApplication>

#include "ui/library/ActivityDetailSheet.h"
#include "ui/library/DictionaryEntryEditorSheet.h"
#include "ui/library/SnippetEditorSheet.h"

namespace tavrin::ui::library {

LibraryEditorHost::LibraryEditorHost(QWidget& window, SnippetEditorSession& snippets,
                                     DictionaryEditorSession& dictionary)
    : window_(window), snippets_(snippets), dictionary_(dictionary) {}

LibraryEditorHost::~LibraryEditorHost() { delete layer_.data(); }

void LibraryEditorHost::beginNewSnippet() {
  dismissAll();
  snippets_.beginNew();
  show(new SnippetEditorSheet(
      *snippets_.mutableDraft(), [this] { return snippets_.visibleValidationMessage(); },
      [this] { dismissAll(); }, [this] { saveSnippet(); }));
}

void LibraryEditorHost::beginEditingSnippet(const tavrin::library::Snippet& snippet) {
  dismissAll();
  snippets_.beginEditing(snippet);
  show(new SnippetEditorSheet(
      *snippets_.mutableDraft(), [this] { return snippets_.visibleValidationMessage(); },
      [this] { dismissAll(); }, [this] { saveSnippet(); }));
}

void LibraryEditorHost::beginNewDictionaryEntry() {
  dismissAll();
  dictionary_.beginNew();
  show(new DictionaryEntryEditorSheet(
      *dictionary_.mutableDraft(), [this] { return dictionary_.visibleValidationMessage(); },
      [this] { dismissAll(); }, [this] { saveDictionaryEntry(); }));
}

void LibraryEditorHost::beginEditingDictionaryEntry(const DictionaryEntry& entry) {
  dismissAll();
  dictionary_.beginEditing(entry);
  show(new DictionaryEntryEditorSheet(
      *dictionary_.mutableDraft(), [this] { return dictionary_.visibleValidationMessage(); },
      [this] { dismissAll(); }, [this] { saveDictionaryEntry(); }));
}

void LibraryEditorHost::showActivityDetail(const TranscriptionEntry& entry, const ActivityDateTexts& dates) {
  dismissAll();
  activityDetailEntry_ = entry;
  show(new ActivityDetailSheet(entry, dates, [this] { dismissAll(); }));
}

void LibraryEditorHost::saveSnippet() {
  if (snippets_.save()) {
    close();
  } else if (auto* sheet = layer_ ? dynamic_cast<SnippetEditorSheet*>(layer_->card()) : nullptr) {
    sheet->refreshValidation();
  }
}

void LibraryEditorHost::saveDictionaryEntry() {
  if (dictionary_.save()) {
    close();
  } else if (auto* sheet = layer_ ? dynamic_cast<DictionaryEntryEditorSheet*>(layer_->card()) : nullptr) {
    sheet->refreshValidation();
  }
}

void LibraryEditorHost::dismissAll() {
  snippets_.cancel();
  dictionary_.cancel();
  activityDetailEntry_.reset();
  close();
}

void LibraryEditorHost::show(QWidget* card) {
  layer_ = new design::DashboardModalHost(
      card, [this] { dismissAll(); }, &window_);
  layer_->show();
}

void LibraryEditorHost::close() {
  if (auto* focused = QApplication::focusWidget()) focused->clearFocus();
  if (!layer_) return;
  // The card may be running the click or key that closed it.
  layer_->hide();
  layer_->deleteLater();
  layer_ = nullptr;
}

}  // namespace tavrin::ui::library
