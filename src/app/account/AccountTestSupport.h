#pragma once
// Test support of the account flows: a session store with failure switches that tells
// scoped from legacy items, a gate that holds a loopback answer until the test releases
// it, and an app state wired to the loopback backend and identity provider. Test code
// only; main thread, except the gate, which server threads wait on.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "app/AppStateTestKit.h"
#include "app/account/Account.h"
#include "app/ask/AssistantInstructions.h"
#include "app/library/LibrarySync.h"
#include "backend/LoopbackOAuthServer.h"
#include "backend/LoopbackTavrinBackend.h"

namespace tavrin::app::testing {

// Resumes its caller at once; switches make each operation throw.
class ScriptedSessionStore final : public backend::TavrinSessionStoring {
 public:
  using Error = backend::TavrinSessionStoreError;

  runtime::Task<std::optional<backend::TavrinStoredSessionEnvelope>> load() override {
    ++loads;
    if (loadError) throw *loadError;
    if (scoped)
      co_return backend::TavrinStoredSessionEnvelope{*scoped, backend::TavrinStoredSessionSource::scoped};
    if (legacy)
      co_return backend::TavrinStoredSessionEnvelope{*legacy,
                                                     backend::TavrinStoredSessionSource::legacyFallback};
    co_return std::nullopt;
  }
  runtime::Task<> save(backend::TavrinSessionEnvelope envelope) override {
    if (saveError) throw *saveError;
    ++saves;
    scoped = std::move(envelope);
    co_return;
  }
  runtime::Task<> delete_() override {
    if (deleteError) throw *deleteError;
    scoped.reset();
    co_return;
  }
  runtime::Task<> deleteLegacy() override {
    if (deleteError) throw *deleteError;
    legacy.reset();
    co_return;
  }

  std::optional<backend::TavrinSessionEnvelope> scoped;
  std::optional<backend::TavrinSessionEnvelope> legacy;
  std::optional<Error> loadError;
  std::optional<Error> saveError;
  std::optional<Error> deleteError;
  int loads = 0;
  int saves = 0;
};

// Holds the server threads that pass it while closed.
class AnswerGate {
 public:
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    --waiting_;
  }
  int waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  int waiting_ = 0;
};

// An app state on the loopback backend and identity provider, with the scripted store.
class AccountFlowKit {
 public:
  explicit AccountFlowKit(std::string_view name = "account-flows") : kit(name) {
    auto config = testAppConfig();
    config.apiBaseURL = backend.server.url("");
    config.hostedUIDomain = oauth.domain();
    config.cognitoClientID = backend::LoopbackOAuthServer::kClientID;
    config.scopes = {"openid", "email"};
    kit.services.tavrinAppConfig = config;
    kit.services.tavrinSessionStore = store;
    kit.services.webAuthSessions = windows;
    kit.useLogOnVirtualClock();
    // The identity provider's tokens carry their own ID token; any creates a session.
    backend.server.route("POST", "/v1/auth/sessions", [](const testsupport::CapturedRequest&) {
      return testsupport::ScriptedResponse::ok(
                 backend::TavrinJSON::encoder.encode(backend::LoopbackTavrinBackend::sessionBundle()))
          .header("Content-Type", "application/json");
    });
  }
  // Windows still open close and the runs in flight end, so nothing outlives the servers.
  ~AccountFlowKit() {
    gate.release();
    for (const auto& open : windows->windows) {
      if (auto completion = std::exchange(open->completion, nullptr))
        completion(std::nullopt, closedWindow());
    }
    if (state) runUntil([this] { return idle(); });
    state.reset();
  }
  bool idle() {
    const auto done = [](const auto& task) { return !task || task->isDone(); };
    return done(state->librarySync().tavrinSyncTask()) && done(state->account().tavrinRefreshTask()) &&
           done(state->account().tavrinAuthTask()) && *instructionLoadsRunning == 0;
  }
  AccountFlowKit(const AccountFlowKit&) = delete;
  AccountFlowKit& operator=(const AccountFlowKit&) = delete;

  // The app state keeps its own instruction load after an applied session; the kit only counts
  // the loads running, so that none is cut off at the end of a test.
  AppState& make() {
    state = kit.make();
    state->setAssistantInstructionsLoad(
        [running = instructionLoadsRunning](AppState& self, std::string reason) {
          return countedInstructionLoad(self, std::move(reason), running);
        });
    return *state;
  }
  runtime::WallTime now() { return kit.main.clock().now(); }

  // Waits for the sign-in window `index` and answers it once.
  std::shared_ptr<backend::ScriptedWebAuthSessions::Window> window(std::size_t index) {
    runUntil([&] { return windows->windows.size() > index; });
    return windows->windows.at(index);
  }
  void finishWindow(std::size_t index, std::optional<std::string> url, std::exception_ptr error = {}) {
    auto open = window(index);
    auto completion = std::exchange(open->completion, nullptr);
    if (completion) completion(std::move(url), error);
  }
  // /v1/me says synchronisation is off, so a signed-in outcome starts no run of its own.
  void answerMeWithoutSync() {
    auto me = backend::LoopbackTavrinBackend::me();
    me.sync.enabled = false;
    backend.server.route("GET", "/v1/me",
                         testsupport::ScriptedResponse::ok(backend::TavrinJSON::encoder.encode(me))
                             .header("Content-Type", "application/json"));
  }

  // `method` `path` answers `record` once the gate lets the request through.
  template <class Record>
  void holdAnswer(std::string method, std::string path, Record record) {
    backend.server.route(
        std::move(method), std::move(path), [this, record](const testsupport::CapturedRequest&) {
          gate.pass();
          return testsupport::ScriptedResponse::ok(backend::TavrinJSON::encoder.encode(record))
              .header("Content-Type", "application/json");
        });
    gate.close();
  }

  // Signs out, closing the identity provider's sign-out window when it opens.
  bool signOut() {
    const auto opened = windows->windows.size();
    auto task = runtime::spawn(kit.main, [this] { return Account::signOutAccount(accountOf(state)); });
    runUntil([&] { return task.isDone() || windows->windows.size() > opened; });
    if (windows->windows.size() > opened) finishWindow(opened, std::nullopt, closedWindow());
    return runUntil([&] { return task.isDone(); });
  }
  static std::exception_ptr closedWindow() {
    return std::make_exception_ptr(
        backend::WebAuthSessionError(backend::WebAuthSessionError::Code::canceledLogin, "closed"));
  }
  // What a browser reaches after the hosted sign-in page of window `index`.
  void completeSignIn(std::size_t index) { finishWindow(index, oauth.follow(window(index)->url)); }

  // Runs the main executor until `condition` holds; loopback answers travel meanwhile.
  bool runUntil(const std::function<bool()>& condition) {
    for (int turn = 0; turn < 5000 && !condition(); ++turn) {
      kit.main.runUntilIdle();
      if (!condition()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
  }
  // Starts `task` on the main executor and runs until it ends.
  template <class MakeTask>
  bool run(MakeTask makeTask) {
    auto handle = runtime::spawn(kit.main, std::move(makeTask));
    return runUntil([&] { return handle.isDone(); });
  }
  std::size_t requestCount(std::string_view path) {
    std::size_t count = 0;
    for (const auto& request : backend.server.requests()) count += request.path == path ? 1 : 0;
    return count;
  }

  // A session envelope as the backend gave it, validated `validatedAgo` before now.
  backend::TavrinSessionEnvelope envelope(std::chrono::seconds expiresIn, std::chrono::seconds validatedAgo,
                                          bool syncEnabled = false) {
    backend::TavrinSessionEnvelope made;
    made.cognitoTokens = backend::CognitoTokenBundle{"access-0", "id-0", "cognito-refresh", "Bearer",
                                                     now() + std::chrono::hours(1)};
    made.backendSession = backend::TavrinBackendSession{backend::LoopbackTavrinBackend::kAccessToken,
                                                        backend::LoopbackTavrinBackend::kRefreshToken,
                                                        now() + expiresIn, now() + std::chrono::hours(720)};
    made.account = backend::LoopbackTavrinBackend::me().account;
    made.sync = backend::TavrinSyncSummary{syncEnabled, std::nullopt};
    made.session = backend::LoopbackTavrinBackend::session().session;
    made.lastValidatedAt = now() - validatedAgo;
    return made;
  }

  static runtime::Task<> countedInstructionLoad(AppState& self, std::string reason,
                                                std::shared_ptr<int> running) {
    struct Counted {
      std::shared_ptr<int> running;
      explicit Counted(std::shared_ptr<int> count) : running(std::move(count)) { ++*running; }
      ~Counted() { --*running; }
    } counted(std::move(running));
    auto load = self.assistantInstructions().loadAssistantInstructions(std::move(reason));
    co_await load;
  }

  std::shared_ptr<int> instructionLoadsRunning = std::make_shared<int>(0);
  // Before the servers, so a held answer is let go before they stop.
  AnswerGate gate;
  backend::LoopbackTavrinBackend backend;
  backend::LoopbackOAuthServer oauth;
  std::shared_ptr<backend::ScriptedWebAuthSessions> windows =
      std::make_shared<backend::ScriptedWebAuthSessions>();
  std::shared_ptr<ScriptedSessionStore> store = std::make_shared<ScriptedSessionStore>();
  AppStateKit kit;
  std::shared_ptr<AppState> state;
};

// A backend synchronisation of our own on the kit's loopback backend: each uploaded item
// or deletion gets the next version; an answer carries what changed after the caller's
// cursor, echoes of its own upload included. The kit's gate holds a reconcile answer. Its
// records live as long as the server's routes, which may still answer after the test.
class LoopbackSyncRoutes {
 public:
  explicit LoopbackSyncRoutes(AccountFlowKit& kit) {
    kit.backend.server.route(
        "GET", "/v1/sync/bootstrap",
        [shared = shared_](const testsupport::CapturedRequest&) { return shared->bootstrap(); });
    kit.backend.server.route(
        "POST", "/v1/sync/reconcile",
        [shared = shared_, &gate = kit.gate](const testsupport::CapturedRequest& request) {
          gate.pass();
          return shared->reconcile(request.body);
        });
  }

  // Changes made on another machine.
  void putSnippet(const backend::TavrinSyncedSnippet& item) {
    std::lock_guard lock(shared_->mutex);
    shared_->snippets.upsert(item, ++shared_->version);
  }
  std::optional<backend::TavrinSyncedSnippet> snippet(const std::string& id) {
    std::lock_guard lock(shared_->mutex);
    const auto found = shared_->snippets.items.find(id);
    if (found == shared_->snippets.items.end()) return std::nullopt;
    return found->second.second;
  }
  std::size_t reconcileCount() {
    std::lock_guard lock(shared_->mutex);
    return shared_->reconciles.size();
  }
  backend::TavrinSyncReconcileRequest reconcile(std::size_t index) {
    std::lock_guard lock(shared_->mutex);
    return shared_->reconciles.at(index);
  }
  int bootstraps() {
    std::lock_guard lock(shared_->mutex);
    return shared_->bootstraps;
  }
  // Before requests arrive.
  void setEnabled(bool enabled) {
    std::lock_guard lock(shared_->mutex);
    shared_->enabled = enabled;
  }

 private:
  template <class Item, class Delete>
  struct Side {
    std::map<std::string, std::pair<std::int64_t, Item>> items;
    std::map<std::string, std::pair<std::int64_t, Delete>> deletes;
    void upsert(const Item& item, std::int64_t version) {
      deletes.erase(item.id);
      items[item.id] = {version, item};
    }
    void remove(const Delete& item, std::int64_t version) {
      items.erase(item.id);
      deletes[item.id] = {version, item};
    }
    std::pair<std::vector<Item>, std::vector<Delete>> since(std::int64_t cursor) const {
      std::pair<std::vector<Item>, std::vector<Delete>> changed;
      for (const auto& [id, item] : items)
        if (item.first > cursor) changed.first.push_back(item.second);
      for (const auto& [id, item] : deletes)
        if (item.first > cursor) changed.second.push_back(item.second);
      return changed;
    }
  };

  template <class Record>
  static testsupport::ScriptedResponse answer(const Record& record) {
    return testsupport::ScriptedResponse::ok(backend::TavrinJSON::encoder.encode(record))
        .header("Content-Type", "application/json");
  }

  struct Shared {
    testsupport::ScriptedResponse bootstrap() {
      std::lock_guard lock(mutex);
      ++bootstraps;
      auto snippetChanges = snippets.since(0);
      auto entryChanges = entries.since(0);
      return answer(backend::TavrinSyncBootstrapResponse{{enabled, std::nullopt},
                                                         std::move(snippetChanges.first),
                                                         std::move(entryChanges.first),
                                                         version,
                                                         version});
    }
    testsupport::ScriptedResponse reconcile(const std::string& body) {
      auto sent = backend::TavrinJSON::decoder.decode<backend::TavrinSyncReconcileRequest>(body);
      std::lock_guard lock(mutex);
      reconciles.push_back(sent);
      if (!enabled) return answer(backend::TavrinSyncReconcileResponse{{false, std::nullopt}});
      for (const auto& item : sent.snippetUpserts) snippets.upsert(item, ++version);
      for (const auto& item : sent.snippetDeletes) snippets.remove(item, ++version);
      for (const auto& item : sent.vocabularyUpserts) entries.upsert(item, ++version);
      for (const auto& item : sent.vocabularyDeletes) entries.remove(item, ++version);
      auto snippetChanges = snippets.since(sent.snippetsCursor);
      auto entryChanges = entries.since(sent.vocabularyCursor);
      return answer(backend::TavrinSyncReconcileResponse{{true, std::nullopt},
                                                         std::move(snippetChanges.first),
                                                         std::move(snippetChanges.second),
                                                         std::move(entryChanges.first),
                                                         std::move(entryChanges.second),
                                                         version,
                                                         version});
    }

    std::mutex mutex;  // guards everything below
    bool enabled = true;
    int bootstraps = 0;
    std::int64_t version = 0;
    Side<backend::TavrinSyncedSnippet, backend::TavrinSyncedSnippetDelete> snippets;
    Side<backend::TavrinSyncedVocabularyEntry, backend::TavrinSyncedVocabularyDelete> entries;
    std::vector<backend::TavrinSyncReconcileRequest> reconciles;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace tavrin::app::testing
