#include "ui/library/LibraryEditorHost.h"

#include <QApplication>

#include "ui/dashboard/DashboardModalLayer.h"
#include "ui/library/ActivityDetailSheet.h"
#include "ui/library/DictionaryEntryEditorSheet.h"
#include "ui/library/SnippetEditorSheet.h"

namespace tavrin::ui::library {

LibraryModalPresenter modalLayerPresenter(dashboard::DashboardModalLayer& layer) {
  return {[&layer](QWidget* card, std::function<void()> onScrimClick) {
            layer.present(card, std::move(onScrimClick));
          },
          [&layer] { layer.clear(); }};
}

LibraryEditorHost::LibraryEditorHost(LibraryModalPresenter presenter, SnippetEditorSession& snippets,
                                     DictionaryEditorSession& dictionary)
    : presenter_(std::move(presenter)), snippets_(snippets), dictionary_(dictionary) {}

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
  } else if (auto* sheet = dynamic_cast<SnippetEditorSheet*>(card_.data())) {
    sheet->refreshValidation();
  }
}

void LibraryEditorHost::saveDictionaryEntry() {
  if (dictionary_.save()) {
    close();
  } else if (auto* sheet = dynamic_cast<DictionaryEntryEditorSheet*>(card_.data())) {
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
  card_ = card;
  presenter_.present(card, [this] { dismissAll(); });
}

void LibraryEditorHost::close() {
  if (auto* focused = QApplication::focusWidget()) focused->clearFocus();
  if (!card_) return;
  card_ = nullptr;
  presenter_.dismiss();
}

}  // namespace tavrin::ui::library
