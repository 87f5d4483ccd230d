#pragma once
// Where the incremental synchronisation keeps what must survive a restart: the backend's
// snippets and vocabulary cursors and the local deletions not yet acknowledged
// (tombstones), as one JSON document in the user defaults. A missing or damaged document
// reads as the empty state. Any thread: each operation is one atomic defaults call; a
// caller that loads, changes and saves is not protected against another doing the same.

#include <cstdint>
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

 private:
  foundation::UserDefaults& defaults_;
  const std::string storageKey_;
};

}  // namespace tavrin::backend
