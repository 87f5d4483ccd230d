#pragma once
// The snippet and dictionary synchronisation: it watches the snippet store and the dictionary
// for local edits, records deletions as tombstones, starts a run 0.75 s after the last edit,
// and runs the synchronisation with the backend one at a time. It owns the stored cursors and
// tombstones and the last library it saw. What it needs of the account (whether
// synchronisation is on, the bearer token, the status it reports) comes through
// LibrarySyncAccount; the reachability monitor, the snippet store and the dictionary's
// context are its services. Main executor only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/reachability/NetworkReachabilityMonitoring.h"
#include "app/state/AppStateEnums.h"
#include "backend/TavrinAPIClient.h"
#include "backend/TavrinSyncReconcileRequest.h"
#include "backend/TavrinSyncStateStore.h"
#include "foundation/DiagnosticLog.h"
#include "library/CustomVocabulary.h"
#include "library/SnippetStore.h"
#include "runtime/RunLoop.h"
#include "runtime/Spawn.h"
#include "runtime/Subscription.h"
#include "runtime/Task.h"

namespace tavrin::app {

// What a run needs of the account.
class LibrarySyncAccount {
 public:
  virtual ~LibrarySyncAccount() = default;
  virtual bool isSyncEnabled() const = 0;
  virtual bool isSignedIn() const = 0;
  // Bumped by a sign-in and a sign-out: a run that finds it changed ends without effect.
  virtual std::uint64_t accountGeneration() const = 0;
  virtual std::shared_ptr<backend::TavrinAPIClient> tavrinAPIClient() const = 0;
  // The bearer token of a run, refreshed first when it is not fresh enough; none without a session.
  virtual runtime::Task<std::optional<std::string>> validBackendSession(std::string reason) = 0;
  virtual void publishSyncStatus(TavrinSyncStatus status) = 0;
  virtual void publishSyncSummary(backend::TavrinSyncSummary summary) = 0;
  // Stores the session envelope, which carries the summary; a keyring refusal throws.
  virtual runtime::Task<> persistSessionEnvelope() = 0;
};

class LibrarySync {
 public:
  struct Services {
    runtime::RunLoop& main;
    std::shared_ptr<foundation::DiagnosticLog> log;
    // Where the cursors and tombstones are stored.
    foundation::UserDefaults& defaults;
    std::shared_ptr<NetworkReachabilityMonitoring> reachability;
    std::shared_ptr<library::SnippetStore> snippetStore;
    library::CustomVocabulary::Context vocabulary;
    std::unique_ptr<LibrarySyncAccount> account;
    // Runs after every local change of the dictionary, a synchronised one too.
    std::function<void()> dictionaryChanged;
  };
  static constexpr runtime::Duration kSyncDebounce = std::chrono::milliseconds(750);

  explicit LibrarySync(Services services);
  LibrarySync(const LibrarySync&) = delete;
  LibrarySync& operator=(const LibrarySync&) = delete;
  // The handle the observers and tasks hold: one sharing its owner's lifetime, so nothing
  // pending keeps the owner alive and a running run does. Set once, before the observers.
  void setLifetime(std::weak_ptr<LibrarySync> self) { self_ = std::move(self); }
  // Drops the observers and cancels the runs; run by the owner's teardown.
  void teardown();
  // A sign-out began: the runs stop and the cursors and tombstones are forgotten.
  void stopAndForget();

  // ---- Read by others (written only here).
  const std::optional<runtime::TaskHandle<>>& tavrinSyncTask() const { return tavrinSyncTask_; }
  const std::optional<runtime::TaskHandle<>>& tavrinSyncDebounceTask() const {
    return tavrinSyncDebounceTask_;
  }
  bool isApplyingTavrinSyncedAssets() const { return isApplyingTavrinSyncedAssets_; }
  const std::vector<library::Snippet>& observedSnippets() const { return observedSnippets_; }
  const std::vector<library::CustomVocabulary::DictionaryEntry>& observedVocabularyEntries() const {
    return observedVocabularyEntries_;
  }
  backend::TavrinSyncStateStore& tavrinSyncStateStore() { return tavrinSyncStateStore_; }

  // ---- Local edits and tombstones (LibraryChanges.cpp).
  // Notifications may come on any thread: the observers hand over to the main executor.
  void installLibraryChangeObservers();
  void handleLocalSnippetsChanged();
  void handleLocalVocabularyChanged();
  void recordSnippetDeletions(const std::vector<std::string>& removedIDs,
                              const std::vector<library::Snippet>& current);
  void recordVocabularyDeletions(const std::vector<std::string>& removedIDs,
                                 const std::vector<library::CustomVocabulary::DictionaryEntry>& current);
  void scheduleSyncDebounce(std::string_view reason);
  // Cancels the pending pause, if any, and forgets it.
  void cancelSyncDebounce();
  static std::optional<std::size_t> vocabularyDeleteIndex(
      const std::vector<backend::TavrinSyncedVocabularyDelete>& deletes, std::string_view id);

  // ---- Runs (AssetSync.cpp).
  void startAssetSync(std::string_view reason);
  runtime::Task<> runDebouncedSync(std::string reason);
  runtime::Task<> runAssetSync(std::string reason);
  std::vector<backend::TavrinSyncedSnippet> localSyncedSnippets() const;
  std::vector<backend::TavrinSyncedVocabularyEntry> localSyncedVocabularyEntries() const;
  void applySyncedAssets(const std::vector<backend::TavrinSyncedSnippet>& snippetUpserts,
                         const std::vector<backend::TavrinSyncedSnippetDelete>& snippetDeletes,
                         const std::vector<backend::TavrinSyncedVocabularyEntry>& vocabularyUpserts,
                         const std::vector<backend::TavrinSyncedVocabularyDelete>& vocabularyDeletes);

 private:
  bool canRun() const;
  template <class Delete>
  void recordDeletions(std::vector<Delete> backend::TavrinSyncState::*list,
                       const std::vector<std::string>& removed, const std::vector<std::string>& currentIDs,
                       std::string_view reason);

  runtime::RunLoop& main_;
  std::shared_ptr<foundation::DiagnosticLog> log_;
  std::shared_ptr<NetworkReachabilityMonitoring> reachability_;
  std::shared_ptr<library::SnippetStore> snippetStore_;
  library::CustomVocabulary::Context vocabulary_;
  std::unique_ptr<LibrarySyncAccount> account_;
  std::function<void()> dictionaryChanged_;
  std::weak_ptr<LibrarySync> self_;
  backend::TavrinSyncStateStore tavrinSyncStateStore_;
  bool isApplyingTavrinSyncedAssets_ = false;
  std::vector<library::Snippet> observedSnippets_;
  std::vector<library::CustomVocabulary::DictionaryEntry> observedVocabularyEntries_;
  std::optional<runtime::TaskHandle<>> tavrinSyncTask_;
  std::optional<runtime::TaskHandle<>> tavrinSyncDebounceTask_;
  std::optional<runtime::Subscription> snippetStoreObserver_;
  std::optional<runtime::Subscription> customVocabularyObserver_;
};

}  // namespace tavrin::app
