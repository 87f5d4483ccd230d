#pragma once
// The dashboard's "Dictionary" page: the custom words with their descriptions in a list card,
// each row with edit and delete buttons revealed on hover. It keeps its own copy of the list
// and reloads it when shown, when the vocabulary changes anywhere ("CustomVocabulary.didChange")
// and when the selected transcription engine changes. Adding and editing go to the dashboard
// through the two callbacks; deleting happens here. Above the words it can show the vocabulary
// model's preparation, which the first word starts. Main thread only.

#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <vector>

#include "runtime/ObserverList.h"
#include "ui/library/DictionaryEditing.h"
#include "ui/library/LibraryPageLayout.h"

namespace tavrin::ui::library {

class DictionaryPane : public QWidget {
 public:
  // Calls the handler it is given whenever the selected transcription engine changes.
  using EngineSelectionObserver = std::function<runtime::Subscription(std::function<void()>)>;

  // `observeEngineSelection` may be empty (no engine registry to follow).
  DictionaryPane(DictionaryStoreAccess store, const EngineSelectionObserver& observeEngineSelection,
                 std::function<void()> onCreateEntry, std::function<void(const DictionaryEntry&)> onEditEntry,
                 QWidget* parent = nullptr);

  const std::vector<DictionaryEntry>& vocabularyEntries() const { return entries_; }
  // Puts `status` (the vocabulary model's preparation) above the words; the page owns it.
  void showModelStatus(QWidget* status);
  void reload();
  void deleteEntry(const std::string& id);
  QWidget& card() const { return *card_; }
  LibrarySectionBar& sectionBar() const { return *bar_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  QWidget* makeRow(const DictionaryEntry& entry);

  DictionaryStoreAccess store_;
  std::function<void()> onCreateEntry_;
  std::function<void(const DictionaryEntry&)> onEditEntry_;
  std::vector<DictionaryEntry> entries_;
  QVBoxLayout* column_;
  QWidget* section_;
  LibrarySectionBar* bar_;
  QWidget* card_;
  QVBoxLayout* cardLayout_;
  runtime::Subscription vocabularyObserver_;
  runtime::Subscription engineObserver_;
};

}  // namespace tavrin::ui::library
