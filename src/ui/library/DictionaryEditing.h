#pragma once
// What the dictionary page and its entry editor show and do, without Qt: the entries as the
// page lists them, deleting one, the editor's draft and the dashboard's editing session
// (validation against the other stored entries, save, cancel). Every read and write goes
// through one vocabulary context: the settings store the app state's vocabulary observer
// and sync read. Main executor only.

#include <optional>
#include <string>
#include <vector>

#include "library/CustomVocabulary.h"

namespace tavrin::ui::library {

using DictionaryEntry = tavrin::library::CustomVocabulary::DictionaryEntry;

// Where the dictionary views read and write.
struct DictionaryStoreAccess {
  tavrin::library::CustomVocabulary::Context context;
  foundation::DiagnosticLog& log;

  std::vector<DictionaryEntry> load() const {
    return tavrin::library::CustomVocabulary::loadEntries(context, log);
  }
};

// `entries` without those of `id`, normalised, saved; returns what was saved.
std::vector<DictionaryEntry> deleteDictionaryEntry(std::vector<DictionaryEntry> entries,
                                                   const std::string& id, const DictionaryStoreAccess& store);

struct DictionaryEntryEditorDraft {
  enum class Mode { create, edit };
  Mode mode = Mode::create;
  std::string entryID;
  std::string term;
  std::string description;
  bool operator==(const DictionaryEntryEditorDraft&) const = default;

  static DictionaryEntryEditorDraft of(const DictionaryEntry& entry);
  DictionaryEntry makeEntry(runtime::WallTime now) const;
};

class DictionaryEditorSession {
 public:
  explicit DictionaryEditorSession(DictionaryStoreAccess store) : store_(std::move(store)) {}

  const std::optional<DictionaryEntryEditorDraft>& draft() const { return draft_; }
  DictionaryEntryEditorDraft* mutableDraft() { return draft_ ? &*draft_ : nullptr; }
  bool hasAttemptedSave() const { return hasAttemptedSave_; }

  void beginNew();
  void beginEditing(const DictionaryEntry& entry);
  // The first rule the draft breaks against the other stored entries, as its message.
  std::optional<std::string> validationMessage(const DictionaryEntryEditorDraft& draft) const;
  std::optional<std::string> visibleValidationMessage() const;
  // True when the draft was saved and closed.
  bool save();
  void cancel();

 private:
  DictionaryStoreAccess store_;
  std::optional<DictionaryEntryEditorDraft> draft_;
  bool hasAttemptedSave_ = false;
};

}  // namespace tavrin::ui::library
