// The library synchronisation's life: what it starts from, and what a teardown and a
// sign-out stop.
#include "app/library/LibrarySync.h"

namespace tavrin::app {

LibrarySync::LibrarySync(Services services)
    : main_(services.main),
      log_(std::move(services.log)),
      reachability_(std::move(services.reachability)),
      snippetStore_(std::move(services.snippetStore)),
      vocabulary_(services.vocabulary),
      account_(std::move(services.account)),
      dictionaryChanged_(std::move(services.dictionaryChanged)),
      tavrinSyncStateStore_(services.defaults),
      observedSnippets_(snippetStore_->snippets()),
      observedVocabularyEntries_(library::CustomVocabulary::loadEntries(vocabulary_, *log_)) {}

void LibrarySync::teardown() {
  snippetStoreObserver_.reset();
  customVocabularyObserver_.reset();
  if (tavrinSyncTask_) tavrinSyncTask_->cancel();
  if (tavrinSyncDebounceTask_) tavrinSyncDebounceTask_->cancel();
}

// In this order: the runs stop, then the cursors and tombstones go.
void LibrarySync::stopAndForget() {
  if (tavrinSyncTask_) tavrinSyncTask_->cancel();
  cancelSyncDebounce();
  tavrinSyncStateStore_.clear();
}

bool LibrarySync::canRun() const {
  return account_->isSyncEnabled() && account_->isSignedIn() && reachability_->isReachable();
}

}  // namespace tavrin::app
