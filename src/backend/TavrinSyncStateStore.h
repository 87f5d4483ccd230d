#pragma once
// Where the incremental synchronisation keeps what must survive a restart: the backend's
// snippets and vocabulary cursors and the local deletions not yet acknowledged
// (tombstones), as one JSON document in the user defaults. A missing or damaged document
// reads as the empty state. Any thread: every operation runs under one lock of the store,
// so `update`'s read, change and write happen with no other operation in between.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "backend/TavrinSyncReconcileRequest.h"
#include "foundation/UserDefaults.h"

namespace tavrin::backend {

struct TavrinSyncState {
  std::int64_t snippetsCursor = 0;
  std::int64_t vocabularyCursor = 0;
  std::vector<TavrinSyncedSnippetDelete> snippetDeletes{};
  std::vector<TavrinSyncedVocabularyDelete> vocabularyDeletes{};
  bool operator==(const TavrinSyncState&) const = default;
  TAVRIN_JSON_FIELDS(TavrinSyncState, snippetsCursor, vocabularyCursor, snippetDeletes, vocabularyDeletes)
};

class TavrinSyncStateStore {
 public:
  static constexpr const char* kStorageKey = "tavrin.sync.state";

  TavrinSyncStateStore(foundation::UserDefaults& defaults, std::string storageKey = kStorageKey)
      : defaults_(defaults), storageKey_(std::move(storageKey)) {}

  // The stored state; the empty state when nothing is stored or the document does not
  // read whole (the document itself is left as it is).
  TavrinSyncState load() const;
  // Replaces the stored document.
  void save(const TavrinSyncState& state);
  // Removes the document.
  void clear();
  // Loads, applies `change` and saves, as one step (a tombstone added while another is
  // added is never lost).
  void update(const std::function<void(TavrinSyncState&)>& change);

 private:
  TavrinSyncState loadLocked() const;
  void saveLocked(const TavrinSyncState& state);

  foundation::UserDefaults& defaults_;
  const std::string storageKey_;
  mutable std::mutex mutex_;  // guards every read and write of the document
};

}  // namespace tavrin::backend
