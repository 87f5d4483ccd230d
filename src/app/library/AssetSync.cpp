// Synchronising snippets and dictionary entries with the backend: one run at a time,
// bootstrap when nothing local exists yet, else reconcile with every local item and the
// pending tombstones. The backend's answer wins, except for an item the user changed while
// the run was waiting: that one keeps its local state and goes up with the next run.
// Applying an answer never counts as a local change.
#include <algorithm>
#include <set>
#include <unordered_map>

#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/library/LibrarySync.h"
#include "foundation/UnicodeText.h"
#include "library/NormalizedEntryStrings.h"

namespace tavrin::app {

namespace {

backend::TavrinSyncedSnippet syncedSnippetOf(const library::Snippet& snippet) {
  return {snippet.id.uuidString(),      snippet.triggerPhrase, snippet.aliases,
          backend::SnippetKind::insert, snippet.content,       snippet.updatedAt};
}

backend::TavrinSyncedVocabularyEntry syncedEntryOf(const library::CustomVocabulary::DictionaryEntry& entry) {
  return {entry.id, entry.term, entry.description, entry.updatedAt};
}

// Snippet identifiers compare as UUIDs (either case); others as they are.
std::string syncedSnippetKey(std::string_view id) {
  const auto uuid = foundation::Uuid::parse(id);
  return uuid ? uuid->uuidString() : std::string(id);
}

template <class Item>
std::unordered_map<std::string, const Item*> syncedItemsByKey(const std::vector<Item>& items, bool snippets) {
  std::unordered_map<std::string, const Item*> byKey;
  byKey.reserve(items.size());
  for (const auto& item : items) byKey.emplace(snippets ? syncedSnippetKey(item.id) : item.id, &item);
  return byKey;
}

// The remote changes to apply: those of items whose local copy (or absence) is still what
// the run sent. An item edited, added or removed while the run waited keeps its local state.
template <class Item, class Delete>
void dropSyncedChangesMadeMeanwhile(std::vector<Item>& upserts, std::vector<Delete>& deletes,
                                    const std::vector<Item>& sent, const std::vector<Item>& local,
                                    bool snippets) {
  const auto sentByKey = syncedItemsByKey(sent, snippets);
  const auto localByKey = syncedItemsByKey(local, snippets);
  const auto unchanged = [&](const std::string& id) {
    const auto key = snippets ? syncedSnippetKey(id) : id;
    const auto sentItem = sentByKey.find(key);
    const auto localItem = localByKey.find(key);
    if (sentItem == sentByKey.end() || localItem == localByKey.end())
      return sentItem == sentByKey.end() && localItem == localByKey.end();
    return *sentItem->second == *localItem->second;
  };
  std::erase_if(upserts, [&](const Item& item) { return !unchanged(item.id); });
  std::erase_if(deletes, [&](const Delete& item) { return !unchanged(item.id); });
}

// Acknowledged: named by an upsert or a delete of the answer.
template <class Delete, class Upsert>
void dropAcknowledgedTombstones(std::vector<Delete>& pending, const std::vector<Delete>& sentTombstones,
                                const std::vector<Upsert>& upserts, const std::vector<Delete>& deletes) {
  std::set<std::string> answered;
  for (const auto& item : upserts) answered.insert(item.id);
  for (const auto& item : deletes) answered.insert(item.id);
  std::erase_if(pending, [&](const Delete& tombstone) {
    return answered.contains(tombstone.id) &&
           std::find(sentTombstones.begin(), sentTombstones.end(), tombstone) != sentTombstones.end();
  });
}

}  // namespace

void LibrarySync::startAssetSync(std::string_view reason) {
  if (!canRun()) return;
  if (tavrinSyncTask_ && !tavrinSyncTask_->isDone()) return;
  tavrinSyncTask_ =
      runtime::spawnWeak(main_, self_, [why = std::string(reason)](LibrarySync& self) -> runtime::Task<> {
        try {
          auto run = self.runAssetSync(why);
          co_await run;
        } catch (const runtime::CancellationError&) {
        }
        self.tavrinSyncTask_.reset();
      });
}

// The debounce pause is over and was not cancelled.
runtime::Task<> LibrarySync::runDebouncedSync(std::string reason) {
  startAssetSync(reason);
  co_return;
}

std::vector<backend::TavrinSyncedSnippet> LibrarySync::localSyncedSnippets() const {
  std::vector<backend::TavrinSyncedSnippet> synced;
  for (const auto& snippet : snippetStore_->snippets()) synced.push_back(syncedSnippetOf(snippet));
  return synced;
}

std::vector<backend::TavrinSyncedVocabularyEntry> LibrarySync::localSyncedVocabularyEntries() const {
  std::vector<backend::TavrinSyncedVocabularyEntry> synced;
  for (const auto& entry : library::CustomVocabulary::loadEntries(vocabulary_, *log_))
    synced.push_back(syncedEntryOf(entry));
  return synced;
}

runtime::Task<> LibrarySync::runAssetSync(std::string reason) {
  const auto generation = account_->accountGeneration();
  const auto superseded = [this, generation] { return account_->accountGeneration() != generation; };
  const auto api = account_->tavrinAPIClient();
  if (!canRun() || !api) co_return;
  auto tokenCall = account_->validBackendSession("asset_sync_" + reason);
  const auto token = co_await tokenCall;
  if (!token || superseded()) co_return;
  account_->publishSyncStatus(TavrinSyncStatus::syncing);

  const auto started = tavrinSyncStateStore_.load();
  const auto sentSnippets = localSyncedSnippets();
  const auto sentEntries = localSyncedVocabularyEntries();
  const bool reconcile = started.snippetsCursor != 0 || started.vocabularyCursor != 0 ||
                         !started.snippetDeletes.empty() || !started.vocabularyDeletes.empty() ||
                         !sentSnippets.empty() || !sentEntries.empty();
  std::optional<backend::TavrinSyncReconcileResponse> answer;
  std::exception_ptr failure;
  try {
    if (reconcile) {
      auto call = api->syncReconcile({started.snippetsCursor, started.vocabularyCursor, sentSnippets,
                                      started.snippetDeletes, sentEntries, started.vocabularyDeletes},
                                     *token);
      answer = co_await call;
    } else {
      // A bootstrap answer is a reconcile answer without deletes.
      auto call = api->syncBootstrap(*token);
      auto bootstrap = co_await call;
      answer = backend::TavrinSyncReconcileResponse{
          bootstrap.sync,           std::move(bootstrap.snippets), {}, std::move(bootstrap.vocabulary), {},
          bootstrap.snippetsCursor, bootstrap.vocabularyCursor};
    }
  } catch (const runtime::CancellationError&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (superseded()) co_return;
  if (failure) {
    // Offline too: "syncing" must not stay on screen after the run has ended.
    account_->publishSyncStatus(account_->isSyncEnabled() ? TavrinSyncStatus::needsAttention
                                                          : TavrinSyncStatus::off);
    log_->log("app", foundation::DiagnosticLog::Level::warning, "tavrin.sync.failed",
              "Tavrin asset sync failed",
              {{"trigger", reason}, {"error", Account::failureDescription(failure)}});
    co_return;
  }

  account_->publishSyncSummary(answer->sync);
  if (reconcile && !answer->sync.enabled) {
    account_->publishSyncStatus(TavrinSyncStatus::off);
    tavrinSyncStateStore_.clear();
  } else {
    auto snippetUpserts = answer->snippetUpserts;
    auto snippetDeletes = answer->snippetDeletes;
    auto entryUpserts = answer->vocabularyUpserts;
    auto entryDeletes = answer->vocabularyDeletes;
    dropSyncedChangesMadeMeanwhile(snippetUpserts, snippetDeletes, sentSnippets, localSyncedSnippets(), true);
    dropSyncedChangesMadeMeanwhile(entryUpserts, entryDeletes, sentEntries, localSyncedVocabularyEntries(),
                                   false);
    applySyncedAssets(snippetUpserts, snippetDeletes, entryUpserts, entryDeletes);
    // Tombstones recorded while the run waited stay pending.
    tavrinSyncStateStore_.update([&](backend::TavrinSyncState& state) {
      state.snippetsCursor = answer->snippetsCursor;
      state.vocabularyCursor = answer->vocabularyCursor;
      dropAcknowledgedTombstones(state.snippetDeletes, started.snippetDeletes, answer->snippetUpserts,
                                 answer->snippetDeletes);
      dropAcknowledgedTombstones(state.vocabularyDeletes, started.vocabularyDeletes,
                                 answer->vocabularyUpserts, answer->vocabularyDeletes);
    });
    account_->publishSyncStatus(answer->sync.enabled ? TavrinSyncStatus::on : TavrinSyncStatus::off);
  }
  try {
    auto persist = account_->persistSessionEnvelope();
    co_await persist;
  } catch (const backend::TavrinSessionStoreError&) {
  }
}

void LibrarySync::applySyncedAssets(
    const std::vector<backend::TavrinSyncedSnippet>& snippetUpserts,
    const std::vector<backend::TavrinSyncedSnippetDelete>& snippetDeletes,
    const std::vector<backend::TavrinSyncedVocabularyEntry>& vocabularyUpserts,
    const std::vector<backend::TavrinSyncedVocabularyDelete>& vocabularyDeletes) {
  isApplyingTavrinSyncedAssets_ = true;

  auto snippets = snippetStore_->snippets();
  std::set<foundation::Uuid> removedSnippets;
  for (const auto& removed : snippetDeletes)
    if (auto id = foundation::Uuid::parse(removed.id)) removedSnippets.insert(*id);
  std::erase_if(snippets,
                [&](const library::Snippet& snippet) { return removedSnippets.contains(snippet.id); });
  std::unordered_map<foundation::Uuid, std::size_t> snippetAt;
  for (std::size_t index = snippets.size(); index-- > 0;) snippetAt[snippets[index].id] = index;
  for (const auto& remote : snippetUpserts) {
    const auto id = foundation::Uuid::parse(remote.id);
    if (!id) continue;
    library::Snippet snippet{*id,
                             remote.triggerPhrase,
                             library::normalizedEntryStrings(remote.aliases),
                             library::Snippet::Kind::insert,
                             remote.content,
                             remote.updatedAt};
    if (const auto found = snippetAt.find(*id); found != snippetAt.end()) {
      snippets[found->second] = std::move(snippet);
    } else {
      snippetAt.emplace(*id, snippets.size());
      snippets.push_back(std::move(snippet));
    }
  }
  snippetStore_->setSnippets(snippets);
  observedSnippets_ = std::move(snippets);

  auto entries = library::CustomVocabulary::loadEntries(vocabulary_, *log_);
  std::set<std::string> removedEntries;
  for (const auto& removed : vocabularyDeletes) removedEntries.insert(removed.id);
  std::erase_if(entries, [&](const auto& entry) { return removedEntries.contains(entry.id); });
  std::unordered_map<std::string, std::size_t> entryAt;
  for (std::size_t index = entries.size(); index-- > 0;) entryAt[entries[index].id] = index;
  for (const auto& remote : vocabularyUpserts) {
    std::optional<std::string> description;
    if (remote.description) {
      auto trimmed = std::string(foundation::trimmed(*remote.description));
      if (!trimmed.empty()) description = std::move(trimmed);
    }
    library::CustomVocabulary::DictionaryEntry entry{remote.id, remote.term, std::move(description),
                                                     remote.updatedAt};
    if (const auto found = entryAt.find(remote.id); found != entryAt.end()) {
      entries[found->second] = std::move(entry);
    } else {
      entryAt.emplace(remote.id, entries.size());
      entries.push_back(std::move(entry));
    }
  }
  auto cleaned = library::CustomVocabulary::normalizedEntries(entries);
  library::CustomVocabulary::saveEntries(cleaned, vocabulary_);
  observedVocabularyEntries_ = std::move(cleaned);

  isApplyingTavrinSyncedAssets_ = false;
}

}  // namespace tavrin::app
