// Local edits of the snippets and the dictionary: deletions become tombstones for the
// synchronisation, and any change schedules one (debounced). Changes written by a
// synchronisation itself start nothing.
#include <algorithm>
#include <set>

#include "app/library/LibrarySync.h"
#include "runtime/NotificationCenter.h"
#include "runtime/PostWhileAlive.h"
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

// Notifications may be posted on any thread: the observers only hand over to the main
// executor.
void LibrarySync::installLibraryChangeObservers() {
  auto& center = runtime::NotificationCenter::defaultCenter();
  if (!snippetStoreObserver_) {
    snippetStoreObserver_ = center.addObserver(
        std::string(library::SnippetStore::didChangeNotification),
        runtime::postWhileAlive(main_, self_, &LibrarySync::handleLocalSnippetsChanged), snippetStore_.get());
  }
  if (!customVocabularyObserver_) {
    customVocabularyObserver_ =
        center.addObserver(std::string(library::CustomVocabulary::didChange),
                           runtime::postWhileAlive(main_, self_, &LibrarySync::handleLocalVocabularyChanged));
  }
}

void LibrarySync::handleLocalSnippetsChanged() {
  auto current = snippetStore_->snippets();
  if (current != observedSnippets_ && !isApplyingTavrinSyncedAssets_ && account_->isSyncEnabled()) {
    const auto removed = removedIDs(idsOf(observedSnippets_, snippetID), idsOf(current, snippetID));
    if (removed.empty()) {
      scheduleSyncDebounce("local_snippets_changed");
    } else {
      recordSnippetDeletions(removed, current);
    }
  }
  observedSnippets_ = std::move(current);
}

void LibrarySync::handleLocalVocabularyChanged() {
  auto current = library::CustomVocabulary::loadEntries(vocabulary_, *log_);
  if (current != observedVocabularyEntries_ && !isApplyingTavrinSyncedAssets_ && account_->isSyncEnabled()) {
    const auto removed = removedIDs(idsOf(observedVocabularyEntries_, entryID), idsOf(current, entryID));
    if (removed.empty()) {
      scheduleSyncDebounce("local_vocabulary_changed");
    } else {
      recordVocabularyDeletions(removed, current);
    }
  }
  observedVocabularyEntries_ = std::move(current);
  if (dictionaryChanged_) dictionaryChanged_();
}

void LibrarySync::recordSnippetDeletions(const std::vector<std::string>& removed,
                                         const std::vector<library::Snippet>& current) {
  recordDeletions(&backend::TavrinSyncState::snippetDeletes, removed, idsOf(current, snippetID),
                  "local_snippets_changed");
}

void LibrarySync::recordVocabularyDeletions(
    const std::vector<std::string>& removed,
    const std::vector<library::CustomVocabulary::DictionaryEntry>& current) {
  recordDeletions(&backend::TavrinSyncState::vocabularyDeletes, removed, idsOf(current, entryID),
                  "local_vocabulary_changed");
}

// One read-change-write of the stored state, on the main executor in the order the changes
// were seen: one tombstone per identifier with the latest time, none for items that exist
// again.
template <class Delete>
void LibrarySync::recordDeletions(std::vector<Delete> backend::TavrinSyncState::*list,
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

// The pause runs in a task that holds this object weakly, so a pending synchronisation never
// keeps the owner alive; a newer change cancels the pause.
void LibrarySync::scheduleSyncDebounce(std::string_view reason) {
  if (!account_->isSyncEnabled()) return;
  if (tavrinSyncDebounceTask_) tavrinSyncDebounceTask_->cancel();
  tavrinSyncDebounceTask_ =
      runtime::spawn(main_, [weak = self_, reason = std::string(reason)]() -> runtime::Task<> {
        auto pause = runtime::sleep(kSyncDebounce);
        co_await pause;
        auto self = weak.lock();
        if (!self) co_return;
        auto sync = self->runDebouncedSync(reason);
        co_await sync;
      });
}

void LibrarySync::cancelSyncDebounce() {
  if (tavrinSyncDebounceTask_) tavrinSyncDebounceTask_->cancel();
  tavrinSyncDebounceTask_.reset();
}

std::optional<std::size_t> LibrarySync::vocabularyDeleteIndex(
    const std::vector<backend::TavrinSyncedVocabularyDelete>& deletes, std::string_view id) {
  const auto found = std::find_if(deletes.begin(), deletes.end(), [&](const auto& d) { return d.id == id; });
  if (found == deletes.end()) return std::nullopt;
  return static_cast<std::size_t>(found - deletes.begin());
}

}  // namespace tavrin::app
