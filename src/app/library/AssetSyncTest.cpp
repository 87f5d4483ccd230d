#include <gtest/gtest.h>

#include "app/account/Account.h"
#include "app/account/AccountTestSupport.h"
#include "app/library/LibrarySync.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using Status = app::TavrinAccountStatus;
using SyncStatus = app::TavrinSyncStatus;
using testing::AccountFlowKit;
using testing::LoopbackSyncRoutes;
using Entry = library::CustomVocabulary::DictionaryEntry;

// A signed-in account with synchronisation on, applied without starting a run.
struct SyncFixture {
  SyncFixture() {
    a.make();
    a.kit.reachability->reachable = false;
    a.state->account().applyAccountSessionState(a.envelope(1h, 0s, true), Status::signedIn, std::nullopt);
    a.kit.reachability->reachable = true;
  }
  AppState& state() { return *a.state; }
  // One run to its end.
  bool runSync(std::string_view reason = "session_state_applied") {
    state().librarySync().startAssetSync(reason);
    return a.runUntil([&] { return !state().librarySync().tavrinSyncTask(); });
  }
  library::Snippet addSnippet(std::string phrase, std::string content = "text") {
    library::Snippet snippet;
    snippet.id = foundation::Uuid::random(foundation::SystemRandomSource::shared());
    snippet.triggerPhrase = std::move(phrase);
    snippet.content = std::move(content);
    state().snippetStore().upsert(snippet);
    a.kit.main.runUntilIdle();
    return state().snippetStore().snippets().back();
  }
  void saveEntries(const std::vector<Entry>& entries) {
    library::CustomVocabulary::saveEntries(entries, vocabularyContext());
    a.kit.main.runUntilIdle();
  }
  std::vector<Entry> entries() {
    return library::CustomVocabulary::loadEntries(vocabularyContext(), a.kit.environment->diagnosticLog());
  }
  library::CustomVocabulary::Context vocabularyContext() {
    return {a.kit.defaults(), a.kit.environment->directories().applicationSupportDirectory,
            a.kit.main.clock()};
  }
  backend::TavrinSyncState syncState() { return state().librarySync().tavrinSyncStateStore().load(); }

  AccountFlowKit a;
  LoopbackSyncRoutes server{a};
};

backend::TavrinSyncedSnippet remoteSnippetForSyncTest(std::string id, std::string phrase,
                                                      std::vector<std::string> aliases,
                                                      runtime::WallTime at) {
  return {std::move(id), std::move(phrase), std::move(aliases), backend::SnippetKind::insert, "remote", at};
}

TEST(AssetSyncTest, TheFirstRunBootstrapsAndLaterOnesReconcile) {
  SyncFixture f;
  const auto remoteID = foundation::Uuid::random(foundation::SystemRandomSource::shared()).uuidString();
  f.server.putSnippet(remoteSnippetForSyncTest(remoteID, "sign off", {}, f.a.now()));
  ASSERT_TRUE(f.runSync());
  EXPECT_EQ(f.server.bootstraps(), 1);
  EXPECT_EQ(f.server.reconcileCount(), 0U);
  ASSERT_EQ(f.state().snippetStore().snippets().size(), 1U);
  EXPECT_EQ(f.state().snippetStore().snippets()[0].id.uuidString(), remoteID);
  EXPECT_EQ(f.syncState().snippetsCursor, 1);
  EXPECT_EQ(f.state().account().tavrinSyncStatus.get(), SyncStatus::on);
  EXPECT_EQ(f.a.store->scoped->sync, f.state().account().tavrinSync.get())
      << "the envelope carries the new summary";

  ASSERT_TRUE(f.runSync());
  ASSERT_EQ(f.server.reconcileCount(), 1U);
  EXPECT_EQ(f.server.reconcile(0).snippetsCursor, 1);
  EXPECT_EQ(f.server.reconcile(0).snippetUpserts.size(), 1U) << "every local item goes up";
}

TEST(AssetSyncTest, OneLocalSnippetReconcilesFromCursorZero) {
  SyncFixture f;
  f.addSnippet("hello");
  ASSERT_TRUE(f.runSync());
  EXPECT_EQ(f.server.bootstraps(), 0);
  ASSERT_EQ(f.server.reconcileCount(), 1U);
  EXPECT_EQ(f.server.reconcile(0).snippetsCursor, 0);
  EXPECT_EQ(f.server.reconcile(0).snippetUpserts[0].kind, backend::SnippetKind::insert);
}

TEST(AssetSyncTest, DisabledAnswers) {
  struct Case {
    const char* name;
    bool localSnippet;
    bool applied;
    bool stateKept;
  };
  const Case cases[] = {{"bootstrap is still applied", false, true, true},
                        {"reconcile applies nothing and forgets the state", true, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncFixture f;
    const auto remoteID = foundation::Uuid::random(foundation::SystemRandomSource::shared()).uuidString();
    f.server.putSnippet(remoteSnippetForSyncTest(remoteID, "remote phrase", {}, f.a.now()));
    f.server.setEnabled(false);
    if (c.localSnippet) {
      f.addSnippet("local phrase");
      f.state().librarySync().tavrinSyncStateStore().save({0, 0, {}, {{"voc-gone", f.a.now()}}});
    }
    ASSERT_TRUE(f.runSync());
    EXPECT_EQ(f.state().account().tavrinSyncStatus.get(), SyncStatus::off);
    EXPECT_FALSE(f.state().account().isSyncEnabled());
    const auto snippets = f.state().snippetStore().snippets();
    const bool hasRemote = std::any_of(snippets.begin(), snippets.end(), [&](const auto& snippet) {
      return snippet.id.uuidString() == remoteID;
    });
    EXPECT_EQ(hasRemote, c.applied);
    EXPECT_EQ(f.a.kit.defaults().contains(backend::TavrinSyncStateStore::kStorageKey), c.stateKept);
  }
}

TEST(AssetSyncTest, ApplyingMergesAliasesAndTermsAndTheBackendWins) {
  SyncFixture f;
  const auto local = f.addSnippet("local phrase", "local text");
  const auto later = f.a.now() + 1h;
  f.saveEntries({Entry{"voc-1", "Tavrin", std::nullopt, f.a.now()}});
  const auto unknownID = foundation::Uuid::random(foundation::SystemRandomSource::shared()).uuidString();
  auto replaced =
      remoteSnippetForSyncTest(local.id.uuidString(), "remote phrase",
                               {" Good  Bye ", "good bye.", "", "GOOD BYE", "see you"}, f.a.now() - 1h);
  // What the local edits above scheduled is not what this test looks at.
  f.state().librarySync().cancelSyncDebounce();
  f.state().librarySync().applySyncedAssets(
      {replaced, remoteSnippetForSyncTest("not-a-uuid", "skipped", {}, f.a.now())}, {{unknownID, f.a.now()}},
      {backend::TavrinSyncedVocabularyEntry{"voc-2", "  kubectl ", std::optional<std::string>("  \n "),
                                            f.a.now()},
       {"voc-3", "KUBECTL", std::optional<std::string>(" the tool "), later}},
      {});
  const auto snippets = f.state().snippetStore().snippets();
  ASSERT_EQ(snippets.size(), 1U);
  EXPECT_EQ(snippets[0].triggerPhrase, "remote phrase")
      << "replaced in place although the local copy is newer";
  EXPECT_EQ(snippets[0].aliases, (std::vector<std::string>{"Good Bye", "see you"}));
  const auto entries = f.entries();
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[1].id, "voc-3");
  EXPECT_EQ(entries[1].description, std::optional<std::string>("the tool"));
  f.a.kit.main.advance(1s);
  EXPECT_TRUE(f.syncState().snippetDeletes.empty()) << "applying records no tombstone";
  EXPECT_FALSE(f.state().librarySync().tavrinSyncDebounceTask()) << "and schedules no run";
  EXPECT_FALSE(f.state().librarySync().isApplyingTavrinSyncedAssets());
}

TEST(AssetSyncTest, AnsweredTombstonesArePrunedAndTheOthersStay) {
  SyncFixture f;
  // The backend's fixed answer: it deletes one snippet unknown here, with cursors 5 and 10.
  const auto fixed = backend::LoopbackTavrinBackend::reconciled();
  f.a.backend.server.route("POST", "/v1/sync/reconcile",
                           testsupport::ScriptedResponse::ok(backend::TavrinJSON::encoder.encode(fixed))
                               .header("Content-Type", "application/json"));
  const auto kept = f.addSnippet("kept");
  f.state().librarySync().tavrinSyncStateStore().save(
      {2, 3, {{fixed.snippetDeletes[0].id, f.a.now()}, {"NOT-ANSWERED", f.a.now()}}, {}});
  ASSERT_TRUE(f.runSync());
  const auto state = f.syncState();
  ASSERT_EQ(state.snippetDeletes.size(), 1U);
  EXPECT_EQ(state.snippetDeletes[0].id, "NOT-ANSWERED");
  EXPECT_EQ(state.snippetsCursor, 5);
  EXPECT_EQ(state.vocabularyCursor, 10);
  EXPECT_EQ(f.state().snippetStore().snippets(), std::vector<library::Snippet>{kept});
}

TEST(AssetSyncTest, ABurstOfEditsStartsOneRunAfterTheLast) {
  SyncFixture f;
  f.a.gate.close();
  for (int edit = 0; edit < 3; ++edit) {
    if (edit > 0) f.a.kit.main.advance(250ms);
    f.addSnippet("phrase " + std::to_string(edit));
  }
  f.a.kit.main.advance(749ms);
  EXPECT_FALSE(f.state().librarySync().tavrinSyncTask()) << "0.75 s after the last edit, not before";
  f.a.kit.main.advance(1ms);
  ASSERT_TRUE(f.state().librarySync().tavrinSyncTask());
  // An edit while the run is in flight starts no second run.
  ASSERT_TRUE(f.a.runUntil([&] { return f.a.gate.waiting() == 1; }));
  f.addSnippet("during the run");
  f.a.kit.main.advance(1s);
  f.a.gate.release();
  ASSERT_TRUE(f.a.runUntil([&] { return !f.state().librarySync().tavrinSyncTask(); }));
  EXPECT_EQ(f.server.reconcileCount(), 1U);
  EXPECT_EQ(f.server.reconcile(0).snippetUpserts.size(), 3U);
}

TEST(AssetSyncTest, EditsAndDeletionsDuringARunSurviveItsEchoAndGoUpNext) {
  SyncFixture f;
  const auto edited = f.addSnippet("edited", "before");
  const auto deleted = f.addSnippet("deleted");
  ASSERT_TRUE(f.runSync());
  ASSERT_EQ(f.server.reconcileCount(), 1U);

  f.a.gate.close();
  f.state().librarySync().startAssetSync("local_snippets_changed");
  ASSERT_TRUE(f.a.runUntil([&] { return f.a.gate.waiting() == 1; }));
  auto changed = edited;
  changed.content = "after";
  f.state().snippetStore().upsert(changed);
  f.state().snippetStore().deleteSnippet(deleted.id);
  f.a.kit.main.runUntilIdle();
  f.a.gate.release();
  ASSERT_TRUE(f.a.runUntil([&] { return !f.state().librarySync().tavrinSyncTask(); }));

  // The answer echoed both as they were sent; the local state stands.
  const auto snippets = f.state().snippetStore().snippets();
  ASSERT_EQ(snippets.size(), 1U);
  EXPECT_EQ(snippets[0].content, "after");
  const auto tombstones = f.syncState().snippetDeletes;
  ASSERT_EQ(tombstones.size(), 1U);
  EXPECT_EQ(tombstones[0].id, deleted.id.uuidString());

  ASSERT_TRUE(f.runSync());
  EXPECT_EQ(f.server.snippet(edited.id.uuidString())->content, "after");
  EXPECT_FALSE(f.server.snippet(deleted.id.uuidString()));
  EXPECT_TRUE(f.syncState().snippetDeletes.empty());
}

TEST(AssetSyncTest, ASignOutDuringARunLeavesNothingBehind) {
  SyncFixture f;
  f.a.store->scoped = f.a.envelope(1h, 0s, true);
  f.addSnippet("hello");
  f.a.gate.close();
  f.state().librarySync().startAssetSync("session_state_applied");
  ASSERT_TRUE(f.a.runUntil([&] { return f.a.gate.waiting() == 1; }));
  ASSERT_TRUE(f.a.signOut());
  f.a.gate.release();
  ASSERT_TRUE(f.a.runUntil([&] { return !f.state().librarySync().tavrinSyncTask(); }));
  EXPECT_EQ(f.state().account().tavrinAccountStatus.get(), Status::signedOut);
  EXPECT_EQ(f.state().account().tavrinSyncStatus.get(), SyncStatus::off);
  EXPECT_FALSE(f.a.kit.defaults().contains(backend::TavrinSyncStateStore::kStorageKey));
  EXPECT_FALSE(f.a.store->scoped);
  EXPECT_EQ(f.a.store->saves, 0);
}

// A run that failed shows the failure, online or offline; it never stays "syncing".
TEST(AssetSyncTest, AFailedRequestNeedsAttentionOnlineOrOffline) {
  struct Case {
    const char* name;
    bool onlineAtFailure;
    SyncStatus status;
  };
  const Case cases[] = {{"online", true, SyncStatus::needsAttention},
                        {"offline", false, SyncStatus::needsAttention}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncFixture f;
    f.a.backend.server.route("POST", "/v1/sync/reconcile", [&](const testsupport::CapturedRequest&) {
      f.a.gate.pass();
      return testsupport::ScriptedResponse::withStatus(500);
    });
    f.addSnippet("hello");
    const auto before = f.syncState();
    f.a.gate.close();
    f.state().librarySync().startAssetSync("local_snippets_changed");
    ASSERT_TRUE(f.a.runUntil([&] { return f.a.gate.waiting() == 1; }));
    f.a.kit.reachability->reachable = c.onlineAtFailure;
    f.a.gate.release();
    ASSERT_TRUE(f.a.runUntil([&] { return !f.state().librarySync().tavrinSyncTask(); }));
    EXPECT_EQ(f.state().account().tavrinSyncStatus.get(), c.status);
    const auto logged = f.a.kit.records("tavrin.sync.failed");
    ASSERT_EQ(logged.size(), 1U);
    EXPECT_EQ(logged[0].metadata.at("trigger"), "local_snippets_changed");
    EXPECT_EQ(f.syncState(), before);
  }
}

TEST(AssetSyncTest, ReleasingTheAppStateCancelsAPendingDebounce) {
  SyncFixture f;
  f.addSnippet("hello");
  ASSERT_TRUE(f.state().librarySync().tavrinSyncDebounceTask());
  std::weak_ptr<AppState> released = f.a.state;
  f.a.state.reset();
  f.a.kit.main.runUntilIdle();
  EXPECT_TRUE(released.expired());
  f.a.kit.main.advance(2s);
  EXPECT_EQ(f.server.reconcileCount(), 0U);
  EXPECT_EQ(f.server.bootstraps(), 0);
}

}  // namespace
}  // namespace tavrin::app
