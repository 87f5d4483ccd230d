#include <gtest/gtest.h>

#include "app/account/Account.h"
#include "app/account/AccountTestSupport.h"
#include "backend/TavrinAuthCoordinator.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using Status = app::TavrinAccountStatus;
using Interruption = app::TavrinSignInInterruption;
using testing::AccountFlowKit;
using testsupport::ScriptedResponse;
using StoreError = backend::TavrinSessionStoreError;

TEST(AccountSignInTest, ASignInEndsSignedInWithTheSessionStored) {
  AccountFlowKit a;
  auto& state = a.make();
  a.answerMeWithoutSync();
  state.account().beginSignIn(backend::TavrinAuthProvider::google);
  EXPECT_EQ(state.account().tavrinAccountStatus.get(), Status::signingIn);
  EXPECT_EQ(state.account().tavrinSignInProvider.get(), backend::TavrinAuthProvider::google);
  EXPECT_NE(a.window(0)->url.find("identity_provider=Google"), std::string::npos);
  a.completeSignIn(0);
  ASSERT_TRUE(a.runUntil([&] { return !state.account().tavrinAuthTask(); }));

  EXPECT_EQ(state.account().tavrinAccountStatus.get(), Status::signedIn);
  EXPECT_FALSE(state.account().tavrinAccountNotice.get());
  EXPECT_FALSE(state.account().tavrinAuthAttemptID());
  ASSERT_TRUE(a.store->scoped);
  EXPECT_EQ(a.store->scoped->cognitoTokens->accessToken, "access-1");
  EXPECT_EQ(a.store->scoped->backendSession->accessToken, backend::LoopbackTavrinBackend::kAccessToken);
  EXPECT_EQ(state.account().tavrinAccount.get(), a.store->scoped->account);
  EXPECT_EQ(TavrinAccountResumeHint::load(a.kit.defaults())->email, "ada@tavrin.test");
  const auto requests = a.backend.server.requests();
  const auto created = std::find_if(requests.begin(), requests.end(),
                                    [](const auto& request) { return request.path == "/v1/auth/sessions"; });
  ASSERT_NE(created, requests.end());
  EXPECT_NE(created->body.find(R"("idToken":"id-1")"), std::string::npos);
  EXPECT_NE(created->body.find(R"("platform":"macos")"), std::string::npos);
  EXPECT_NE(created->body.find(state.installationID()), std::string::npos);
}

TEST(AccountSignInTest, FailedAttempts) {
  enum class Failure { windowClosed, windowTimedOut, sessionRefused, saveRefused };
  struct Case {
    const char* name;
    Failure failure;
    Status status;
    std::optional<Interruption> interruption;
    const char* notice;
  };
  const Case cases[] = {
      {"window closed", Failure::windowClosed, Status::signedOut, Interruption::cancelled,
       "The sign-in window closed before Tavrin got an account. You can pick up where you left off."},
      {"window timed out", Failure::windowTimedOut, Status::signedOut, Interruption::timedOut,
       "Tavrin closed the sign-in window after a while. Your emailed verification code still works. Reopen "
       "the "
       "window and enter it there."},
      {"backend refused the session", Failure::sessionRefused, Status::signedOut, Interruption::failed,
       "Tavrin couldn\u2019t finish signing you in. Check your connection and try again."},
      {"keyring refused the save", Failure::saveRefused, Status::reconnectRequired, std::nullopt,
       "Tavrin could not save your account session. Try signing in again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountFlowKit a;
    auto& state = a.make();
    a.answerMeWithoutSync();
    if (c.failure == Failure::sessionRefused)
      a.backend.server.route("POST", "/v1/auth/sessions", ScriptedResponse::withStatus(500));
    if (c.failure == Failure::saveRefused)
      a.store->saveError = StoreError::unexpectedStatus(StoreError::kInteractionNotAllowed);
    state.account().beginSignIn(backend::TavrinAuthProvider::email);
    switch (c.failure) {
      case Failure::windowClosed:
        a.finishWindow(0, std::nullopt, AccountFlowKit::closedWindow());
        break;
      case Failure::windowTimedOut:
        a.window(0);
        a.kit.main.advance(std::chrono::seconds(
            static_cast<int>(backend::TavrinAuthCoordinator::kSignInTimeoutSeconds) + 1));
        break;
      default:
        a.completeSignIn(0);
    }
    ASSERT_TRUE(a.runUntil([&] { return !state.account().tavrinAuthTask(); }));
    EXPECT_EQ(state.account().tavrinAccountStatus.get(), c.status);
    EXPECT_EQ(state.account().tavrinSignInInterruption.get(), c.interruption);
    EXPECT_EQ(state.account().tavrinAccountNotice.get(), std::optional<std::string>(c.notice));
    EXPECT_FALSE(state.account().tavrinAccount.get());
    EXPECT_FALSE(a.store->scoped);
    // Only a failed save knows the account, and remembers it.
    EXPECT_EQ(state.account().tavrinAccountResumeHint.get().has_value(), c.failure == Failure::saveRefused);
  }
}

TEST(AccountSignInTest, ANewAttemptSupersedesTheRunningOne) {
  AccountFlowKit a;
  auto& state = a.make();
  a.answerMeWithoutSync();
  state.account().beginSignIn(backend::TavrinAuthProvider::google);
  a.window(0);
  state.account().beginSignIn(backend::TavrinAuthProvider::apple);
  ASSERT_TRUE(a.runUntil([&] { return a.windows->windows.size() == 2; }));
  EXPECT_TRUE(a.windows->windows[0]->cancelled);
  EXPECT_NE(a.window(1)->url.find("identity_provider=SignInWithApple"), std::string::npos);
  // The first window answers late: nothing of it is stored or shown.
  a.completeSignIn(0);
  a.kit.main.runUntilIdle();
  EXPECT_EQ(state.account().tavrinAccountStatus.get(), Status::signingIn);
  EXPECT_FALSE(a.store->scoped);

  a.completeSignIn(1);
  ASSERT_TRUE(a.runUntil([&] { return !state.account().tavrinAuthTask(); }));
  EXPECT_EQ(state.account().tavrinAccountStatus.get(), Status::signedIn);
  EXPECT_EQ(state.account().tavrinSignInProvider.get(), backend::TavrinAuthProvider::apple);
  EXPECT_EQ(a.store->saves, 1);
}

TEST(AccountSignInTest, WithoutASignInWindowTheAccountIsUnavailableInThisBuild) {
  testing::AppStateKit kit;
  kit.services.tavrinAppConfig = testing::testAppConfig();
  auto state = kit.make();
  state->account().beginSignIn(backend::TavrinAuthProvider::email);
  EXPECT_EQ(state->account().tavrinAccountStatus.get(), Status::signedOut);
  EXPECT_EQ(state->account().tavrinAccountNotice.get(),
            std::optional<std::string>("Tavrin account is unavailable in this build."));
  EXPECT_FALSE(state->account().tavrinAuthTask());
}

TEST(AccountSignInTest, SignOutRemovesEveryLocalTraceFirst) {
  struct Case {
    const char* name;
    bool withBackendSession;
    std::size_t deleteRequests;
  };
  const Case cases[] = {{"with a backend session", true, 1}, {"without one", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountFlowKit a;
    auto& state = a.make();
    auto envelope = a.envelope(1h, 0s);
    if (!c.withBackendSession) envelope.backendSession.reset();
    a.store->scoped = envelope;
    a.store->legacy = envelope;
    state.account().applyAccountSessionState(envelope, Status::signedIn, std::nullopt);
    state.account().tavrinSignInProvider = backend::TavrinAuthProvider::google;
    state.librarySync().tavrinSyncStateStore().save(backend::TavrinSyncState{3, 4, {}, {}});
    // Nothing is reachable: the local part does not depend on the network.
    a.backend.server.route("DELETE", "/v1/auth/sessions/current", ScriptedResponse::withStatus(503));

    ASSERT_TRUE(a.signOut());
    EXPECT_EQ(state.account().tavrinAccountStatus.get(), Status::signedOut);
    EXPECT_EQ(state.account().tavrinAccountNotice.get(), std::optional<std::string>("Signed out."));
    EXPECT_FALSE(state.account().tavrinAccount.get());
    EXPECT_FALSE(state.account().tavrinAccountResumeHint.get());
    EXPECT_FALSE(TavrinAccountResumeHint::load(a.kit.defaults()));
    EXPECT_FALSE(a.store->scoped);
    EXPECT_FALSE(a.store->legacy);
    EXPECT_FALSE(a.kit.defaults().contains(backend::TavrinSyncStateStore::kStorageKey));
    EXPECT_FALSE(a.kit.defaults().contains(Account::kPendingSignOutKey));
    EXPECT_EQ(state.account().tavrinSignInProvider.get(), backend::TavrinAuthProvider::google);
    EXPECT_EQ(a.requestCount("/v1/auth/sessions/current"), c.deleteRequests);
    EXPECT_EQ(a.windows->windows.size(), 1U) << "the identity provider's sign-out page";
  }
}

TEST(AccountSignInTest, ASignOutTheKeyringRefusedIsFinishedByTheNextRefresh) {
  AccountFlowKit a;
  a.make();
  const auto envelope = a.envelope(1h, 0s);
  a.store->scoped = envelope;
  a.state->account().applyAccountSessionState(envelope, Status::signedIn, std::nullopt);
  a.store->deleteError = StoreError::unexpectedStatus(StoreError::kInteractionNotAllowed);
  ASSERT_TRUE(a.signOut());
  EXPECT_TRUE(a.store->scoped);
  EXPECT_TRUE(a.kit.defaults().boolean(Account::kPendingSignOutKey));

  // A new app state over the same defaults and keyring.
  a.state.reset();
  a.kit.main.runUntilIdle();
  auto& relaunched = a.make();
  ASSERT_TRUE(a.run([&] { return relaunched.account().refreshAccountSession("app_launch", false); }));
  EXPECT_EQ(relaunched.account().tavrinAccountStatus.get(), Status::signedOut);
  EXPECT_FALSE(relaunched.account().tavrinAccount.get());
  EXPECT_TRUE(a.store->scoped) << "still refused";
  EXPECT_TRUE(a.kit.defaults().boolean(Account::kPendingSignOutKey));

  a.store->deleteError.reset();
  ASSERT_TRUE(a.run([&] { return relaunched.account().refreshAccountSession("network_reachable", false); }));
  EXPECT_FALSE(a.store->scoped);
  EXPECT_FALSE(a.kit.defaults().contains(Account::kPendingSignOutKey));
  EXPECT_EQ(relaunched.account().tavrinAccountStatus.get(), Status::signedOut);
}

}  // namespace
}  // namespace tavrin::app
