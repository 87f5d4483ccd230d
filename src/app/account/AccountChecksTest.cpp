#include <gtest/gtest.h>

#include "app/account/Account.h"
#include "app/account/AccountTestSupport.h"
#include "app/ask/Ask.h"
#include "app/startup/Permissions.h"
#include "runtime/Spawn.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using testing::AppStateKit;
using Status = app::TavrinAccountStatus;
using Block = CommandModeBlockReason;

struct AccountKit {
  explicit AccountKit(bool configured = true) {
    if (configured) kit.services.tavrinAppConfig = testing::testAppConfig();
    // Every ladder run logs the failed load with its reason, and goes no further.
    store->loadError = backend::TavrinSessionStoreError::decodeFailed();
    kit.services.tavrinSessionStore = store;
    state = kit.make();
  }
  runtime::WallTime now() { return kit.main.clock().now(); }
  void session(std::chrono::seconds expiresIn, std::chrono::seconds refreshExpiresIn = 3600s) {
    state->account().tavrinBackendSession =
        backend::TavrinBackendSession{"a", "r", now() + expiresIn, now() + refreshExpiresIn};
  }
  void signIn(std::string email = "me@example.com") {
    state->account().tavrinAccountStatus = Status::signedIn;
    state->account().tavrinAccount =
        backend::TavrinAccountSnapshot{"acct", std::move(email), std::nullopt, {}, {}};
  }
  std::shared_ptr<testing::ScriptedSessionStore> store = std::make_shared<testing::ScriptedSessionStore>();
  AppStateKit kit;
  std::shared_ptr<AppState> state;
};

TEST(AccountChecksTest, SessionFreshnessAtTheBoundaries) {
  struct Case {
    std::chrono::seconds expiresIn;
    std::optional<std::chrono::seconds> validatedAgo;
    Status status;
    bool fresh;
    bool recentlyValidated;
  };
  const Case cases[] = {
      {301s, 0s, Status::signedIn, true, true},
      {300s, 0s, Status::signedIn, false, false},
      {3600s, 600s, Status::signedIn, true, true},
      {3600s, 601s, Status::signedIn, true, false},
      {3600s, std::nullopt, Status::signedIn, true, false},
      {3600s, 0s, Status::reconnectRequired, false, false},
      {3600s, 0s, Status::offlineGrace, true, false},
  };
  for (const auto& c : cases) {
    AccountKit a;
    a.signIn();
    a.state->account().tavrinAccountStatus = c.status;
    a.session(c.expiresIn);
    if (c.validatedAgo) a.state->account().tavrinLastValidatedAt = a.now() - *c.validatedAgo;
    EXPECT_EQ(a.state->account().hasFreshBackendSession(), c.fresh) << c.expiresIn.count();
    EXPECT_EQ(a.state->account().hasFreshCloudSession(), c.recentlyValidated) << c.expiresIn.count();
  }
}

TEST(AccountChecksTest, UsableCredentialsNeedABackendAndTheNetwork) {
  AccountKit a;
  EXPECT_FALSE(a.state->account().hasUsableBackendCredentials());
  a.session(0s, 10s);
  EXPECT_TRUE(a.state->account().hasUsableBackendCredentials());
  a.session(0s, 0s);
  EXPECT_FALSE(a.state->account().hasUsableBackendCredentials());
  a.state->account().tavrinCognitoTokens =
      backend::CognitoTokenBundle{"a", "i", std::string("r"), "Bearer", {}};
  EXPECT_TRUE(a.state->account().hasUsableBackendCredentials());
  a.kit.reachability->reachable = false;
  EXPECT_FALSE(a.state->account().hasUsableBackendCredentials());

  AccountKit unconfigured(false);
  unconfigured.state->account().tavrinCognitoTokens = a.state->account().tavrinCognitoTokens;
  EXPECT_FALSE(unconfigured.state->account().hasUsableBackendCredentials());
}

TEST(AccountChecksTest, AskAvailabilityInOrder) {
  struct Case {
    std::string_view name;
    bool configured;
    bool enabled;
    Status status;
    bool account;
    bool reachable;
    std::chrono::seconds expiresIn;
    Block reason;
    app::CommandModeAvailability availability;
  };
  using A = app::CommandModeAvailability;
  const Case cases[] = {
      {"off", true, false, Status::signedIn, true, true, 3600s, Block::notConfigured, A::disabled},
      {"no backend", false, true, Status::signedIn, true, true, 3600s, Block::notConfigured, A::unavailable},
      {"signing in", true, true, Status::signingIn, true, true, 3600s, Block::signedOut, A::unavailable},
      {"no account", true, true, Status::signedIn, false, true, 3600s, Block::signedOut, A::unavailable},
      {"offline", true, true, Status::signedIn, true, false, 3600s, Block::offline, A::unavailable},
      {"stale session", true, true, Status::signedIn, true, true, -7200s, Block::sessionRefreshNeeded,
       A::unavailable},
      {"ready", true, true, Status::signedIn, true, true, 3600s, Block::none, A::ready},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountKit a(c.configured);
    if (c.account) a.signIn();
    a.state->account().tavrinAccountStatus = c.status;
    a.state->ask().setCommandModeEnabled(c.enabled);
    a.kit.reachability->reachable = c.reachable;
    a.session(c.expiresIn, c.expiresIn);
    EXPECT_EQ(a.state->ask().commandModeAvailability(), c.reason);
    EXPECT_EQ(a.state->ask().currentCommandModeAvailability(), c.availability);
  }
}

TEST(AccountChecksTest, AccountLineAndResumeHint) {
  AccountKit a;
  EXPECT_EQ(a.state->account().accountStatusLine(), "Signed out");
  a.signIn();
  EXPECT_EQ(a.state->account().accountStatusLine(), "Signed in as me@example.com");
  a.state->account().tavrinAccountStatus = Status::reconnectRequired;
  EXPECT_EQ(a.state->account().accountStatusLine(), "Reconnect needed");
  a.state->account().tavrinAccountResumeHint =
      TavrinAccountResumeHint{"acct", "old@example.com", std::nullopt, {}};
  EXPECT_EQ(a.state->account().accountStatusLine(), "Reconnect old@example.com");
  const std::pair<Status, std::string_view> texts[] = {{Status::unavailable, "Unavailable"},
                                                       {Status::refreshing, "Refreshing session"},
                                                       {Status::offlineGrace, "Offline grace"},
                                                       {Status::signingIn, "Signing in"}};
  for (const auto& [status, text] : texts) EXPECT_EQ(Account::accountStatusText(status), text);

  EXPECT_FALSE(a.state->account().makeAccountResumeHint({"acct", " \n", std::nullopt, {}, {}}));
  const auto hint =
      a.state->account().makeAccountResumeHint({"acct", "  me@example.com ", std::string("Me"), {}, {}});
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->email, "me@example.com");
  EXPECT_EQ(hint->displayName, "Me");
  EXPECT_EQ(hint->lastSeenAt, a.now());
}

TEST(AccountChecksTest, SetupAccessWithoutABackendAsksOnlyForPermissions) {
  AccountKit unconfigured(false);
  unconfigured.state->permissions().isAccessibilityGranted = true;
  unconfigured.state->permissions().micPermissionGranted = true;
  EXPECT_TRUE(unconfigured.state->hasRequiredSetupAccess());

  AccountKit configured;
  configured.state->permissions().isAccessibilityGranted = true;
  configured.state->permissions().micPermissionGranted = true;
  EXPECT_FALSE(configured.state->hasRequiredSetupAccess());
  configured.signIn();
  EXPECT_TRUE(configured.state->hasRequiredSetupAccess());
  configured.state->permissions().micPermissionGranted = false;
  EXPECT_FALSE(configured.state->hasRequiredSetupAccess());
}

TEST(AccountChecksTest, RefreshesJoinTheOneInFlight) {
  AccountKit a;
  auto first =
      runtime::spawn(a.kit.main, a.state->account().refreshAccountSession("settings_refresh", false));
  auto second = runtime::spawn(a.kit.main, a.state->account().refreshAccountSession("app_launch", false));
  a.kit.main.runUntilIdle();
  EXPECT_TRUE(first.isDone());
  EXPECT_TRUE(second.isDone());
  const auto runs = a.kit.records("tavrin.session.store_unavailable");
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_EQ(runs[0].metadata.at("trigger"), "settings_refresh");
  EXPECT_FALSE(a.state->account().tavrinRefreshTask());
}

TEST(AccountChecksTest, AJoinedValidatingRefreshFollowsUpOnce) {
  AccountKit a;
  auto first = runtime::spawn(a.kit.main, a.state->account().refreshAccountSession("app_launch", false));
  auto second =
      runtime::spawn(a.kit.main, a.state->account().refreshAccountSession("settings_refresh", true));
  a.kit.main.runUntilIdle();
  std::vector<std::string> reasons;
  for (const auto& run : a.kit.records("tavrin.session.store_unavailable"))
    reasons.push_back(run.metadata.at("trigger"));
  EXPECT_EQ(reasons, (std::vector<std::string>{"app_launch", "settings_refresh_after_inflight"}));
}

TEST(AccountChecksTest, WithoutABackendARefreshClearsTheAccount) {
  AccountKit a(false);
  a.signIn();
  auto refresh = runtime::spawn(a.kit.main, a.state->account().refreshAccountSession("app_launch", false));
  a.kit.main.runUntilIdle();
  EXPECT_FALSE(a.state->account().tavrinAccount.get());
  EXPECT_EQ(a.state->account().tavrinAccountStatus.get(), Status::unavailable);
  EXPECT_TRUE(a.kit.records("tavrin.session.store_unavailable").empty());
  EXPECT_EQ(a.store->loads, 0);
}

}  // namespace
}  // namespace tavrin::app
