// Local edits of the snippets and the dictionary: deletions become tombstones for the
// synchronisation, and any change schedules one (debounced). Changes written by a
// synchronisation itself start nothing.
#include <algorithm>
#include <set>

#include "app/AppState.h"
#include "app/account/Account.h"
#include "runtime/Sleep.h"

namespace tavrin::app {

namespace {

template <class Item, class IdOf>
std::vector<std::string> idsOf(const std::vector<Item>& items, IdOf idOf) {
  std::vector<std::string> ids;
  ids.reserve(items.size());
  for (const auto& item : items) ids.push_back(idOf(item));
  return ids;
}

std::vector<std::string> removedIDs(const std::vector<std::string>& before,
                                    const std::vector<std::string>& after) {
  const std::set<std::string> remaining(after.begin(), after.end());
  std::vector<std::string> removed;
  for (const auto& id : before) {
    if (!remaining.contains(id) && std::find(removed.begin(), removed.end(), id) == removed.end())
      removed.push_back(id);
  }
  return removed;
}

std::string snippetID(const library::Snippet& snippet) { return snippet.id.uuidString(); }
std::string entryID(const library::CustomVocabulary::DictionaryEntry& entry) { return entry.id; }

}  // namespace

void AppState::handleLocalSnippetsChanged() {
  auto current = snippetStore_->snippets();
  if (current != observedSnippets && !isApplyingTavrinSyncedAssets && account().isSyncEnabled()) {
    const auto removed = removedIDs(idsOf(observedSnippets, snippetID), idsOf(current, snippetID));
    if (removed.empty()) {
      scheduleSyncDebounce("local_snippets_changed");
    } else {
      recordSnippetDeletions(removed, current);
    }
  }
  observedSnippets = std::move(current);
}

void AppState::handleLocalVocabularyChanged() {
  auto current = library::CustomVocabulary::loadEntries(vocabularyContext(), diagnosticLog());
  if (current != observedVocabularyEntries && !isApplyingTavrinSyncedAssets && account().isSyncEnabled()) {
    const auto removed = removedIDs(idsOf(observedVocabularyEntries, entryID), idsOf(current, entryID));
    if (removed.empty()) {
      scheduleSyncDebounce("local_vocabulary_changed");
    } else {
      recordVocabularyDeletions(removed, current);
    }
  }
  observedVocabularyEntries = std::move(current);
  prepareVocabularyModelIfNeeded("dictionary_changed");
}

void AppState::recordSnippetDeletions(const std::vector<std::string>& removed,
                                      const std::vector<library::Snippet>& current) {
  recordDeletions(&backend::TavrinSyncState::snippetDeletes, removed, idsOf(current, snippetID),
                  "local_snippets_changed");
}

void AppState::recordVocabularyDeletions(
    const std::vector<std::string>& removed,
    const std::vector<library::CustomVocabulary::DictionaryEntry>& current) {
  recordDeletions(&backend::TavrinSyncState::vocabularyDeletes, removed, idsOf(current, entryID),
                  "local_vocabulary_changed");
}

// One read-change-write of the stored state, on the main executor in the order the changes
// were seen: one tombstone per identifier with the latest time, none for items that exist
// again.
template <class Delete>
void AppState::recordDeletions(std::vector<Delete> backend::TavrinSyncState::*list,
                               const std::vector<std::string>& removed,
                               const std::vector<std::string>& currentIDs, std::string_view reason) {
  const auto now = main_.clock().now();
  tavrinSyncStateStore_.update([&](backend::TavrinSyncState& syncState) {
    auto& tombstones = syncState.*list;
    for (const auto& id : removed) {
      std::erase_if(tombstones, [&](const Delete& tombstone) { return tombstone.id == id; });
      tombstones.push_back(Delete{id, now});
    }
    const std::set<std::string> existing(currentIDs.begin(), currentIDs.end());
    std::erase_if(tombstones, [&](const Delete& tombstone) { return existing.contains(tombstone.id); });
  });
  scheduleSyncDebounce(reason);
}

// The pause runs in a task that holds the app state weakly, so a pending synchronisation
// never keeps it alive; a newer change cancels the pause.
void AppState::scheduleSyncDebounce(std::string_view reason) {
  if (!account().isSyncEnabled()) return;
  if (tavrinSyncDebounceTask) tavrinSyncDebounceTask->cancel();
  std::weak_ptr<AppState> weak = weak_from_this();
  tavrinSyncDebounceTask = runtime::spawn(main_, [weak, reason = std::string(reason)]() -> runtime::Task<> {
    auto pause = runtime::sleep(kSyncDebounce);
    co_await pause;
    auto self = weak.lock();
    if (!self) co_return;
    auto sync = self->runDebouncedSync(reason);
    co_await sync;
  });
}

}  // namespace tavrin::app
