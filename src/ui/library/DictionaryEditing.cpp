#include "ui/library/DictionaryEditing.h"

#include <algorithm>

#include "foundation/Uuid.h"

namespace tavrin::ui::library {

using tavrin::library::CustomVocabulary;

std::vector<DictionaryEntry> deleteDictionaryEntry(std::vector<DictionaryEntry> entries,
                                                   const std::string& id,
                                                   const DictionaryStoreAccess& store) {
  std::erase_if(entries, [&id](const DictionaryEntry& entry) { return entry.id == id; });
  entries = CustomVocabulary::normalizedEntries(entries);
  CustomVocabulary::saveEntries(entries, store.context);
  return entries;
}

DictionaryEntryEditorDraft DictionaryEntryEditorDraft::of(const DictionaryEntry& entry) {
  return {Mode::edit, entry.id, entry.term, entry.description.value_or(std::string())};
}

DictionaryEntry DictionaryEntryEditorDraft::makeEntry(runtime::WallTime now) const {
  return CustomVocabulary::entryFromDraft(entryID, term, description, now);
}

void DictionaryEditorSession::beginNew() {
  draft_ = DictionaryEntryEditorDraft{DictionaryEntryEditorDraft::Mode::create,
                                      foundation::Uuid::random(store_.context.random).uuidString(),
                                      {},
                                      {}};
  hasAttemptedSave_ = false;
}

void DictionaryEditorSession::beginEditing(const DictionaryEntry& entry) {
  draft_ = DictionaryEntryEditorDraft::of(entry);
  hasAttemptedSave_ = false;
}

std::optional<std::string> DictionaryEditorSession::validationMessage(
    const DictionaryEntryEditorDraft& draft) const {
  const auto error =
      CustomVocabulary::validateDraft(store_.load(), draft.entryID, draft.term, draft.description);
  if (!error) return std::nullopt;
  return CustomVocabulary::validationMessage(*error);
}

std::optional<std::string> DictionaryEditorSession::visibleValidationMessage() const {
  if (!hasAttemptedSave_ || !draft_) return std::nullopt;
  return validationMessage(*draft_);
}

bool DictionaryEditorSession::save() {
  if (!draft_) return false;
  if (validationMessage(*draft_)) {
    hasAttemptedSave_ = true;
    return false;
  }
  auto entries = store_.load();
  auto entry = draft_->makeEntry(store_.context.clock.now());
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [&entry](const DictionaryEntry& stored) { return stored.id == entry.id; });
  if (found != entries.end())
    *found = std::move(entry);
  else
    entries.push_back(std::move(entry));
  CustomVocabulary::saveEntries(entries, store_.context);
  cancel();
  return true;
}

void DictionaryEditorSession::cancel() {
  hasAttemptedSave_ = false;
  draft_.reset();
}

}  // namespace tavrin::ui::library
