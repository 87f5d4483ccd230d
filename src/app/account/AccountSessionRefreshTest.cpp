#include <gtest/gtest.h>

#include <algorithm>

#include "app/account/Account.h"
#include "app/account/AccountTestSupport.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using Status = app::TavrinAccountStatus;
using testing::AccountFlowKit;
using testsupport::ScriptedResponse;

constexpr const char* kRefreshTestRenewNotice = "Reconnect your Tavrin account to refresh this session.";

enum class Stored { none, freshValidated, freshUnvalidated, stale, legacy, stripped };
enum class Answers { ok, unauthorized, serverError, refreshRejected };

void storeForRefreshTest(AccountFlowKit& a, Stored stored) {
  switch (stored) {
    case Stored::none:
      return;
    case Stored::freshValidated:
      a.store->scoped = a.envelope(1h, 5min);
      return;
    case Stored::freshUnvalidated:
      a.store->scoped = a.envelope(1h, 20min);
      return;
    case Stored::stale:
      a.store->scoped = a.envelope(300s, 20min);
      return;
    case Stored::legacy:
      a.store->legacy = a.envelope(1h, 5min);
      return;
    case Stored::stripped: {
      auto full = a.envelope(1h, 20min);
      backend::TavrinSessionEnvelope stripped;
      stripped.account = full.account;
      stripped.sync = full.sync;
      stripped.lastValidatedAt = full.lastValidatedAt;
      a.store->scoped = stripped;
      return;
    }
  }
}

void answerForRefreshTest(AccountFlowKit& a, Answers answers) {
  a.answerMeWithoutSync();
  const auto unauthorized =
      ScriptedResponse::withStatus(401, R"({"statusCode":401,"error":"Unauthorized","message":"expired"})")
          .header("Content-Type", "application/json");
  switch (answers) {
    case Answers::ok:
      return;
    case Answers::unauthorized:
      a.backend.server.route("GET", "/v1/me", unauthorized);
      return;
    case Answers::serverError:
      a.backend.server.route("GET", "/v1/me", ScriptedResponse::withStatus(503));
      return;
    case Answers::refreshRejected:
      a.backend.server.route("GET", "/v1/me", unauthorized);
      a.backend.server.route("POST", "/v1/auth/sessions/refresh", unauthorized);
      return;
  }
}

TEST(AccountSessionRefreshTest, LadderTable) {
  struct Case {
    const char* name;
    Stored stored;
    bool reachable;
    Answers answers;
    Status status;
    std::optional<std::string> notice;
    bool accountPublished;
    int saves;
    std::vector<std::string> events;
    std::size_t meRequests;
    std::size_t refreshRequests;
  };
  const std::string offline = "Reconnect to refresh your Tavrin account.";
  const std::string validation = "tavrin.session.access_validation_failed";
  const std::string backendRefresh = "tavrin.session.refresh_failed";
  const std::string cognito = "tavrin.cognito.refresh_failed";
  const Case cases[] = {
      {"nothing stored",
       Stored::none,
       true,
       Answers::ok,
       Status::signedOut,
       std::nullopt,
       false,
       0,
       {},
       0,
       0},
      {"fresh and validated",
       Stored::freshValidated,
       true,
       Answers::ok,
       Status::signedIn,
       std::nullopt,
       true,
       0,
       {},
       0,
       0},
      {"offline, scoped",
       Stored::freshValidated,
       false,
       Answers::ok,
       Status::signedOut,
       offline,
       true,
       0,
       {},
       0,
       0},
      {"offline, legacy",
       Stored::legacy,
       false,
       Answers::ok,
       Status::reconnectRequired,
       kRefreshTestRenewNotice,
       false,
       0,
       {},
       0,
       0},
      {"re-validated",
       Stored::freshUnvalidated,
       true,
       Answers::ok,
       Status::signedIn,
       std::nullopt,
       true,
       1,
       {},
       1,
       0},
      {"validation hits a server error",
       Stored::freshUnvalidated,
       true,
       Answers::serverError,
       Status::signedIn,
       std::nullopt,
       true,
       0,
       {},
       1,
       0},
      {"validation unauthorized, refreshed",
       Stored::freshUnvalidated,
       true,
       Answers::unauthorized,
       Status::signedIn,
       std::nullopt,
       true,
       1,
       {validation},
       2,
       1},
      {"nothing renews",
       Stored::freshUnvalidated,
       true,
       Answers::refreshRejected,
       Status::reconnectRequired,
       kRefreshTestRenewNotice,
       true,
       1,
       {validation, backendRefresh, cognito},
       1,
       1},
      {"stale, refreshed",
       Stored::stale,
       true,
       Answers::ok,
       Status::signedIn,
       std::nullopt,
       true,
       1,
       {},
       1,
       1},
      {"legacy re-validated into the scoped item",
       Stored::legacy,
       true,
       Answers::ok,
       Status::signedIn,
       std::nullopt,
       true,
       1,
       {},
       1,
       0},
      {"legacy that nothing renews",
       Stored::legacy,
       true,
       Answers::refreshRejected,
       Status::reconnectRequired,
       kRefreshTestRenewNotice,
       false,
       0,
       {validation, backendRefresh, cognito},
       1,
       1},
      {"stripped",
       Stored::stripped,
       true,
       Answers::ok,
       Status::reconnectRequired,
       kRefreshTestRenewNotice,
       true,
       1,
       {},
       0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountFlowKit a;
    auto& state = a.make();
    storeForRefreshTest(a, c.stored);
    answerForRefreshTest(a, c.answers);
    const auto stored = c.stored == Stored::legacy ? a.store->legacy : a.store->scoped;
    a.kit.reachability->reachable = c.reachable;
    ASSERT_TRUE(a.run([&] { return state.account().refreshAccountSession("app_launch", false); }));

    EXPECT_EQ(state.account().tavrinAccountStatus.get(), c.status);
    EXPECT_EQ(state.account().tavrinAccountNotice.get(), c.notice);
    EXPECT_EQ(state.account().tavrinAccount.get().has_value(), c.accountPublished);
    EXPECT_EQ(a.store->saves, c.saves);
    std::vector<std::string> events;
    for (const auto& code : {validation, backendRefresh, cognito}) {
      for (const auto& record : a.kit.records(code)) {
        events.push_back(code);
        EXPECT_EQ(record.metadata.at("trigger"), "app_launch");
      }
    }
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(a.requestCount("/v1/me"), c.meRequests);
    EXPECT_EQ(a.requestCount("/v1/auth/sessions/refresh"), c.refreshRequests);
    if (c.stored == Stored::legacy) {
      EXPECT_EQ(a.store->legacy, stored) << "an item of earlier versions is never rewritten";
    }
    if (c.saves == 1 && c.status == Status::signedIn) {
      EXPECT_EQ(a.store->scoped->lastValidatedAt, a.now());
      EXPECT_EQ(state.account().tavrinLastValidatedAt, a.now());
    }
    if (c.answers == Answers::serverError) {
      EXPECT_EQ(state.account().tavrinLastValidatedAt, stored->lastValidatedAt);
    }
    if (c.answers == Answers::refreshRejected && c.stored != Stored::legacy) {
      EXPECT_FALSE(a.store->scoped->backendSession);
      EXPECT_FALSE(a.store->scoped->cognitoTokens);
      EXPECT_EQ(a.store->scoped->account, stored->account);
    }
  }
}

TEST(AccountSessionRefreshTest, ValidBackendSessionAtTheBoundaries) {
  struct Case {
    const char* name;
    std::chrono::seconds expiresIn;
    std::chrono::seconds validatedAgo;
    bool requireRecent;
    bool expectToken;
  };
  const Case cases[] = {
      {"exactly 300 s left is not fresh", 300s, 0s, false, false},
      {"301 s left is", 301s, 0s, false, true},
      {"validated exactly 600 s ago is recent", 1h, 600s, true, true},
      {"601 s ago is not", 1h, 601s, true, false},
      {"validation not asked for", 1h, 1h, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountFlowKit a;
    auto& state = a.make();
    const auto envelope = a.envelope(c.expiresIn, c.validatedAgo);
    state.account().applyAccountSessionState(envelope, Status::signedIn, std::nullopt);
    // Offline: what is held is all there is, and the store is not read.
    a.kit.reachability->reachable = false;
    std::optional<std::string> token;
    ASSERT_TRUE(a.run([&]() -> runtime::Task<> {
      auto valid = state.account().validBackendSession("managed_cloud_formatting", false, c.requireRecent);
      token = co_await valid;
    }));
    EXPECT_EQ(token.has_value(), c.expectToken);
    EXPECT_EQ(a.store->loads, 0);
  }
}

TEST(AccountSessionRefreshTest, AForcedTokenRequestSkipsTheFastPathAndRenews) {
  AccountFlowKit a;
  auto& state = a.make();
  a.store->scoped = a.envelope(1h, 0s);
  a.answerMeWithoutSync();
  state.account().applyAccountSessionState(a.store->scoped, Status::signedIn, std::nullopt);
  std::optional<std::string> token;
  ASSERT_TRUE(a.run([&]() -> runtime::Task<> {
    auto valid = state.account().validBackendSession("managed_cloud_formatting_auth_retry", true, true);
    token = co_await valid;
  }));
  EXPECT_EQ(token, std::optional<std::string>(backend::LoopbackTavrinBackend::kAccessToken));
  EXPECT_EQ(a.requestCount("/v1/auth/sessions/refresh"), 1U);
  EXPECT_EQ(a.store->saves, 1);
}

// The app becoming active is one of the background triggers.
TEST(AccountSessionRefreshTest, BackgroundTriggersRefreshOnlyAStaleSession) {
  struct Case {
    const char* name;
    std::chrono::seconds expiresIn;
    std::chrono::seconds validatedAgo;
    bool reachable;
    bool refreshes;
  };
  const Case cases[] = {
      {"fresh and recent", 1h, 0s, true, false},
      {"validated too long ago", 1h, 601s, true, true},
      {"about to expire", 300s, 0s, true, true},
      {"offline", 300s, 0s, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountFlowKit a;
    auto& state = a.make();
    a.store->scoped = a.envelope(c.expiresIn, c.validatedAgo);
    a.answerMeWithoutSync();
    state.account().applyAccountSessionState(a.store->scoped, Status::signedIn, std::nullopt);
    a.kit.reachability->reachable = c.reachable;
    EXPECT_EQ(state.account().needsAccountSessionRefresh(), c.refreshes);
    state.handleAppDidBecomeActive();
    if (c.refreshes) {
      a.runUntil([&] { return a.store->loads > 0 && !state.account().tavrinRefreshTask(); });
    } else {
      a.kit.main.runUntilIdle();
    }
    EXPECT_EQ(a.store->loads, c.refreshes ? 1 : 0);
  }
  AccountFlowKit signedOut;
  EXPECT_FALSE(signedOut.make().account().needsAccountSessionRefresh()) << "nothing held";
}

TEST(AccountSessionRefreshTest, ARefreshHeldAcrossSignOutChangesNothing) {
  AccountFlowKit a;
  auto& state = a.make();
  a.store->scoped = a.envelope(1h, 20min);
  state.account().applyAccountSessionState(a.store->scoped, Status::signedIn, std::nullopt);
  a.holdAnswer("GET", "/v1/me", backend::LoopbackTavrinBackend::me());
  auto refresh = runtime::spawn(a.kit.main, state.account().refreshAccountSession("system_wake", false));
  ASSERT_TRUE(a.runUntil([&] { return a.gate.waiting() == 1; }));

  ASSERT_TRUE(a.signOut());
  a.gate.release();
  ASSERT_TRUE(a.runUntil([&] { return refresh.isDone(); }));

  EXPECT_EQ(state.account().tavrinAccountStatus.get(), Status::signedOut);
  EXPECT_EQ(state.account().tavrinAccountNotice.get(), std::optional<std::string>("Signed out."));
  EXPECT_FALSE(state.account().tavrinAccount.get());
  EXPECT_FALSE(a.store->scoped);
  EXPECT_EQ(a.store->saves, 0);
}

TEST(AccountSessionRefreshTest, ARefreshHeldAcrossASignInKeepsTheNewSession) {
  AccountFlowKit a;
  auto& state = a.make();
  a.store->scoped = a.envelope(300s, 20min);
  a.answerMeWithoutSync();
  a.holdAnswer("POST", "/v1/auth/sessions/refresh", backend::LoopbackTavrinBackend::sessionBundle());
  auto refresh = runtime::spawn(a.kit.main, state.account().refreshAccountSession("system_wake", false));
  ASSERT_TRUE(a.runUntil([&] { return a.gate.waiting() == 1; }));

  state.account().beginSignIn(backend::TavrinAuthProvider::google);
  a.completeSignIn(0);
  ASSERT_TRUE(a.runUntil([&] { return !state.account().tavrinAuthTask(); }));
  ASSERT_EQ(state.account().tavrinAccountStatus.get(), Status::signedIn);
  const auto signedIn = a.store->scoped;
  ASSERT_TRUE(signedIn && signedIn->cognitoTokens);
  EXPECT_EQ(signedIn->cognitoTokens->accessToken, "access-1");

  a.gate.release();
  ASSERT_TRUE(a.runUntil([&] { return refresh.isDone(); }));
  EXPECT_EQ(a.store->scoped, signedIn);
  EXPECT_EQ(state.account().tavrinCognitoTokens, signedIn->cognitoTokens);
  EXPECT_EQ(a.store->saves, 1);
}

TEST(AccountSessionRefreshTest, TheIdentityProviderRenewsASessionTheBackendNoLongerRefreshes) {
  AccountFlowKit a;
  auto& state = a.make();
  a.answerMeWithoutSync();
  state.account().beginSignIn(backend::TavrinAuthProvider::email);
  a.completeSignIn(0);
  ASSERT_TRUE(a.runUntil([&] { return !state.account().tavrinAuthTask(); }));
  ASSERT_EQ(state.account().tavrinAccountStatus.get(), Status::signedIn);
  // The identity provider's refresh token of that sign-in; the backend session is about to
  // expire and the backend refuses its own refresh token.
  auto stale = *a.store->scoped;
  const auto identityRefreshToken = stale.cognitoTokens->refreshToken;
  ASSERT_TRUE(identityRefreshToken);
  stale.backendSession->expiresAt = a.now() + 60s;
  a.store->scoped = stale;
  a.backend.server.route("POST", "/v1/auth/sessions/refresh",
                         ScriptedResponse::withStatus(401, R"({"error":{"code":"refresh_expired"}})"));
  const auto savesBefore = a.store->saves;
  const auto sessionsBefore = a.requestCount("/v1/auth/sessions");

  ASSERT_TRUE(a.run([&] { return state.account().refreshAccountSession("system_wake", false); }));

  EXPECT_EQ(state.account().tavrinAccountStatus.get(), Status::signedIn);
  EXPECT_FALSE(state.account().tavrinAccountNotice.get());
  const auto tokenForms = a.oauth.forms("/oauth2/token");
  ASSERT_FALSE(tokenForms.empty());
  const auto& renewal = tokenForms.back();
  EXPECT_NE(std::find(renewal.begin(), renewal.end(), backend::QueryItem{"grant_type", "refresh_token"}),
            renewal.end());
  EXPECT_NE(
      std::find(renewal.begin(), renewal.end(), backend::QueryItem{"refresh_token", identityRefreshToken}),
      renewal.end());
  // A new backend session made from the renewed ID token.
  ASSERT_EQ(a.requestCount("/v1/auth/sessions"), sessionsBefore + 1);
  const auto requests = a.backend.server.requests();
  const auto created = std::find_if(requests.rbegin(), requests.rend(),
                                    [](const auto& request) { return request.path == "/v1/auth/sessions"; });
  EXPECT_NE(created->body.find(R"("idToken":"id-2")"), std::string::npos);
  // Stored and applied: the renewed tokens, the identity provider's refresh token kept (its
  // answer carried none), the new backend session.
  EXPECT_EQ(a.store->saves, savesBefore + 1);
  ASSERT_TRUE(a.store->scoped && a.store->scoped->cognitoTokens);
  EXPECT_EQ(a.store->scoped->cognitoTokens->accessToken, "access-2");
  EXPECT_EQ(a.store->scoped->cognitoTokens->idToken, "id-2");
  EXPECT_EQ(a.store->scoped->cognitoTokens->refreshToken, identityRefreshToken);
  EXPECT_EQ(a.store->scoped->backendSession, state.account().tavrinBackendSession.get());
  EXPECT_EQ(a.store->scoped->backendSession->expiresAt,
            backend::LoopbackTavrinBackend::sessionBundle().expiresAt);
  EXPECT_EQ(state.account().tavrinCognitoTokens, a.store->scoped->cognitoTokens);
  EXPECT_EQ(a.store->scoped->lastValidatedAt, a.now());
  EXPECT_EQ(a.kit.records("tavrin.session.refresh_failed").size(), 1U);
  EXPECT_TRUE(a.kit.records("tavrin.cognito.refresh_failed").empty());
}

}  // namespace
}  // namespace tavrin::app
