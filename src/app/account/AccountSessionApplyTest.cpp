#include <gtest/gtest.h>

#include "app/account/Account.h"
#include "app/account/AccountTestSupport.h"
#include "app/ask/AssistantInstructions.h"
#include "platform/proc/ProcReaders.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using Status = app::TavrinAccountStatus;
using SyncStatus = app::TavrinSyncStatus;
using testing::AccountFlowKit;
using StoreError = backend::TavrinSessionStoreError;

// Counts the instruction loads started, with their reasons.
void recordApplyLoads(AppState& state, std::vector<std::string>& reasons) {
  state.setAssistantInstructionsLoad([&reasons](AppState&, std::string reason) -> runtime::Task<> {
    reasons.push_back(std::move(reason));
    co_return;
  });
}

TEST(AccountSessionApplyTest, ApplyTable) {
  struct Case {
    const char* name;
    bool withEnvelope;
    bool syncEnabled;
    Status status;
    bool reachable;
    SyncStatus before;
    SyncStatus after;
    bool hintRewritten;
    bool syncStarted;
    bool loadStarted;
  };
  const Case cases[] = {
      {"nothing, signed out", false, false, Status::signedOut, true, SyncStatus::on, SyncStatus::off, false,
       false, false},
      {"reconnect with sync", true, true, Status::reconnectRequired, true, SyncStatus::on,
       SyncStatus::needsAttention, true, false, false},
      {"reconnect without sync", true, false, Status::reconnectRequired, true, SyncStatus::on,
       SyncStatus::off, true, false, false},
      {"signed in, attention stays", true, true, Status::signedIn, true, SyncStatus::needsAttention,
       SyncStatus::needsAttention, true, true, true},
      {"signed in, sync on", true, true, Status::signedIn, true, SyncStatus::off, SyncStatus::on, true, true,
       true},
      {"signed in offline", true, true, Status::signedIn, false, SyncStatus::off, SyncStatus::on, true, false,
       false},
      {"signed in, no sync", true, false, Status::signedIn, true, SyncStatus::on, SyncStatus::off, true,
       false, true},
      {"offline restore", true, true, Status::signedOut, true, SyncStatus::off, SyncStatus::on, false, false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountFlowKit a;
    auto& state = a.make();
    std::vector<std::string> loads;
    recordApplyLoads(state, loads);
    const TavrinAccountResumeHint earlier{"old", "old@tavrin.test", std::nullopt, a.now() - 1h};
    earlier.save(a.kit.defaults());
    state.account().tavrinAccountResumeHint = earlier;
    state.account().tavrinSignInInterruption = app::TavrinSignInInterruption::cancelled;
    state.account().tavrinSyncStatus = c.before;
    a.kit.reachability->reachable = c.reachable;
    const auto envelope = a.envelope(1h, 0s, c.syncEnabled);

    state.account().applyAccountSessionState(c.withEnvelope ? std::optional(envelope) : std::nullopt,
                                             c.status, "notice");

    EXPECT_EQ(state.account().tavrinAccountStatus.get(), c.status);
    EXPECT_EQ(state.account().tavrinAccountNotice.get(), std::optional<std::string>("notice"));
    EXPECT_FALSE(state.account().tavrinSignInInterruption.get());
    EXPECT_EQ(state.account().tavrinSyncStatus.get(), c.after);
    const auto expected = c.withEnvelope ? envelope : backend::TavrinSessionEnvelope{};
    EXPECT_EQ(state.account().tavrinCognitoTokens, expected.cognitoTokens);
    EXPECT_EQ(state.account().tavrinBackendSession.get(), expected.backendSession);
    EXPECT_EQ(state.account().tavrinAccount.get(), expected.account);
    EXPECT_EQ(state.account().tavrinSync.get(), expected.sync);
    EXPECT_EQ(state.account().tavrinSession.get(), expected.session);
    EXPECT_EQ(state.account().tavrinLastValidatedAt, expected.lastValidatedAt);
    const auto hint = TavrinAccountResumeHint::load(a.kit.defaults());
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->accountID, c.hintRewritten ? "acct-1" : "old");
    EXPECT_EQ(state.account().tavrinAccountResumeHint.get(), hint);
    if (c.hintRewritten) {
      EXPECT_EQ(hint->lastSeenAt, a.now());
    }
    EXPECT_EQ(state.librarySync().tavrinSyncTask().has_value(), c.syncStarted);
    // The run itself is the synchronisation's business; only the start is looked at here.
    a.kit.reachability->reachable = false;
    a.kit.main.runUntilIdle();
    EXPECT_EQ(loads,
              c.loadStarted ? std::vector<std::string>{"session_state_applied"} : std::vector<std::string>{});
  }
}

TEST(AccountSessionApplyTest, ASessionNotRecentlyValidatedStartsNoInstructionLoad) {
  struct Case {
    const char* name;
    std::chrono::seconds expiresIn;
    std::chrono::seconds validatedAgo;
    bool loadStarted;
  };
  const Case cases[] = {
      {"validated 600 s ago", 1h, 600s, true},
      {"validated 601 s ago", 1h, 601s, false},
      {"expiring within 300 s", 300s, 0s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountFlowKit a;
    auto& state = a.make();
    std::vector<std::string> loads;
    recordApplyLoads(state, loads);
    state.account().applyAccountSessionState(a.envelope(c.expiresIn, c.validatedAgo, true), Status::signedIn,
                                             std::nullopt);
    EXPECT_TRUE(state.librarySync().tavrinSyncTask().has_value())
        << "the synchronisation asks for no validation";
    a.kit.reachability->reachable = false;
    a.kit.main.runUntilIdle();
    EXPECT_EQ(loads.size(), c.loadStarted ? 1U : 0U);
  }
}

TEST(AccountSessionApplyTest, ByDefaultAnAppliedSessionLoadsTheAssistantInstructions) {
  AccountFlowKit a;
  // The app state as made, with its own load.
  a.state = a.kit.make();
  a.state->account().applyAccountSessionState(a.envelope(1h, 0s), Status::signedIn, std::nullopt);
  ASSERT_TRUE(a.runUntil(
      [&] { return a.state->assistantInstructions().assistantGlobalInstructions.get() == "Be brief."; }));
  EXPECT_EQ(a.requestCount("/v1/ai/assistant-instructions"), 1U);
  EXPECT_EQ(a.kit.records("assistant.instructions.loaded").size(), 1U);
}

TEST(AccountSessionApplyTest, BlankEmailKeepsTheEarlierHintAndNoBackendIsUnavailable) {
  AccountFlowKit a;
  auto& state = a.make();
  const TavrinAccountResumeHint earlier{"old", "old@tavrin.test", std::nullopt, a.now() - 1h};
  state.account().tavrinAccountResumeHint = earlier;
  auto envelope = a.envelope(1h, 0s);
  envelope.account->email = " \n\t ";
  state.account().applyAccountSessionState(envelope, Status::reconnectRequired, std::nullopt);
  EXPECT_EQ(state.account().tavrinAccountResumeHint.get(), earlier);
  EXPECT_FALSE(TavrinAccountResumeHint::load(a.kit.defaults()));

  testing::AppStateKit bare;
  auto unconfigured = bare.make();
  unconfigured->account().applySignedOutAccountState("Signed out.");
  EXPECT_EQ(unconfigured->account().tavrinAccountStatus.get(), Status::unavailable);
}

TEST(AccountSessionApplyTest, LoadFailuresLogAndAskToSignInOrReconnect) {
  struct Case {
    StoreError error;
    bool withHint;
    const char* eventCode;
    const char* interactionNotAllowed;
    Status status;
    const char* notice;
  };
  const Case cases[] = {
      {StoreError::unexpectedStatus(StoreError::kInteractionNotAllowed), false,
       "tavrin.session.keychain_interaction_not_allowed", "true", Status::signedOut,
       "Sign in to your Tavrin account to continue."},
      {StoreError::decodeFailed(), true, "tavrin.session.store_unavailable", "false",
       Status::reconnectRequired, "Reconnect your Tavrin account to continue."},
  };
  for (const auto& c : cases) {
    AccountFlowKit a;
    auto& state = a.make();
    if (c.withHint)
      state.account().tavrinAccountResumeHint = TavrinAccountResumeHint{"a", "a@b.c", std::nullopt, a.now()};
    a.store->scoped = a.envelope(1h, 0s);
    a.store->loadError = c.error;
    ASSERT_TRUE(a.run([&] { return state.account().refreshAccountSession("app_launch", false); }));
    EXPECT_EQ(state.account().tavrinAccountStatus.get(), c.status);
    EXPECT_EQ(state.account().tavrinAccountNotice.get(), std::optional<std::string>(c.notice));
    const auto logged = a.kit.records(c.eventCode);
    ASSERT_EQ(logged.size(), 1U) << c.eventCode;
    EXPECT_EQ(logged[0].metadata.at("trigger"), "app_launch");
    EXPECT_EQ(logged[0].metadata.at("interactionNotAllowed"), c.interactionNotAllowed);
    EXPECT_EQ(logged[0].metadata.at("hasResumeHint"), c.withHint ? "true" : "false");
    EXPECT_EQ(logged[0].level, foundation::DiagnosticLog::Level::warning);
    EXPECT_TRUE(a.store->scoped) << "the stored item stays";
  }
}

TEST(AccountSessionApplyTest, EnvelopeFallsBackToTheBundleWhenMeFails) {
  AccountFlowKit a;
  auto& state = a.make();
  a.backend.server.route("GET", "/v1/me", testsupport::ScriptedResponse::withStatus(503));
  auto bundle = backend::LoopbackTavrinBackend::sessionBundle();
  bundle.account.email = "bundle@tavrin.test";
  const backend::TavrinSyncSummary fallback{true, a.now() - 1h};
  backend::TavrinSessionEnvelope built;
  ASSERT_TRUE(a.run([&]() -> runtime::Task<> {
    auto make = state.account().makeSessionEnvelope(bundle, std::nullopt, fallback);
    built = co_await make;
  }));
  EXPECT_EQ(built.account->email, "bundle@tavrin.test");
  EXPECT_EQ(built.sync, fallback);
  EXPECT_EQ(built.session, backend::LoopbackTavrinBackend::session().session);
  EXPECT_EQ(built.backendSession->accessToken, bundle.accessToken);
  EXPECT_EQ(built.lastValidatedAt, a.now());
  EXPECT_FALSE(built.cognitoTokens);
  EXPECT_EQ(a.requestCount("/v1/session"), 1U);
}

TEST(AccountSessionApplyTest, DeviceMetadataDescribesThisMachine) {
  AccountFlowKit a;
  auto& state = a.make();
  const auto device = state.account().makeDeviceMetadata();
  EXPECT_EQ(device.installationId, state.installationID());
  EXPECT_EQ(device.platform, "macos");
  EXPECT_EQ(device.osVersion, foundation::proc::readOsPrettyName(foundation::proc::kSystemRoot));
  EXPECT_EQ(device.deviceName, foundation::proc::readHostName(foundation::proc::kSystemRoot));
  EXPECT_EQ(device.appVersion, foundation::DiagnosticLog::appVersionString().version);
  EXPECT_FALSE(device.appVersion.empty());
}

}  // namespace
}  // namespace tavrin::app
