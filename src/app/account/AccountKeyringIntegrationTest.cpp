// The account flows over the desktop keyring, the loopback backend and the loopback
// identity provider: sign-in stores the session item, a relaunch restores it, snippets go
// both ways, sign-out removes every item, and a sign-out the locked keyring refused is
// finished by the first refresh after it is unlocked. secret-tool reads the keyring.
#include <gtest/gtest.h>

#include "app/account/Account.h"
#include "app/account/AccountTestSupport.h"
#include "platform/secret/PrivateKeyringTest.h"
#include "testsupport/Command.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using Status = app::TavrinAccountStatus;

class AccountKeyringTest : public platform::PrivateKeyringTest {
 protected:
  // The kit's own keyring store in place of the scripted one.
  AppState& makeOnKeyring() {
    a.kit.services.tavrinSessionStore = nullptr;
    return a.make();
  }
  static int sessionItemCount() {
    const auto found = testsupport::runCommand(
        "secret-tool search --all service com.quorral.tavrin.account 2>&1 | grep -c '^\\[/'");
    return std::stoi(found.output.empty() ? "0" : found.output);
  }
  static void storeLegacyItem() {
    ASSERT_EQ(
        testsupport::runCommand(
            "printf %s '{}' | secret-tool store --label=x service com.quorral.tavrin.account account primary")
            .exitCode,
        0);
  }
  bool signIn() {
    const auto window = a.windows->windows.size();
    a.state->account().beginSignIn(backend::TavrinAuthProvider::email);
    a.completeSignIn(window);
    return a.runUntil([&] { return !a.state->account().tavrinAuthTask() && a.idle(); });
  }
  bool relaunch() {
    a.state.reset();
    a.kit.main.runUntilIdle();
    auto& state = a.make();
    return a.run([&] { return state.account().refreshAccountSession("app_launch", false); });
  }

  testing::AccountFlowKit a{"account-keyring"};
};

TEST_F(AccountKeyringTest, SignInRelaunchSynchroniseAndSignOut) {
  testing::LoopbackSyncRoutes server(a);
  const auto remoteID = foundation::Uuid::random(foundation::SystemRandomSource::shared()).uuidString();
  server.putSnippet({remoteID, "from elsewhere", {}, backend::SnippetKind::insert, "remote", a.now()});
  auto& first = makeOnKeyring();
  library::Snippet local;
  local.id = foundation::Uuid::random(foundation::SystemRandomSource::shared());
  local.triggerPhrase = "made here";
  local.content = "local";
  first.snippetStore().upsert(local);
  a.kit.main.runUntilIdle();

  ASSERT_TRUE(signIn());
  EXPECT_EQ(first.account().tavrinAccountStatus.get(), Status::signedIn);
  EXPECT_EQ(sessionItemCount(), 1);
  // Signing in with synchronisation on ran it: both snippets are on both sides.
  EXPECT_TRUE(server.snippet(local.id.uuidString()));
  EXPECT_EQ(first.snippetStore().snippets().size(), 2U);

  ASSERT_TRUE(relaunch());
  auto& second = *a.state;
  EXPECT_EQ(second.account().tavrinAccountStatus.get(), Status::signedIn);
  EXPECT_EQ(second.account().tavrinAccount.get()->email, "ada@tavrin.test");
  ASSERT_TRUE(a.runUntil([&] { return a.idle(); }));

  storeLegacyItem();
  EXPECT_EQ(sessionItemCount(), 2);
  ASSERT_TRUE(a.signOut());
  EXPECT_EQ(second.account().tavrinAccountStatus.get(), Status::signedOut);
  EXPECT_EQ(sessionItemCount(), 0);
}

TEST_F(AccountKeyringTest, ASignOutOnALockedKeyringIsFinishedOnceItIsUnlocked) {
  auto& state = makeOnKeyring();
  a.answerMeWithoutSync();
  ASSERT_TRUE(signIn());
  ASSERT_EQ(sessionItemCount(), 1);

  lockLoginCollection();
  ASSERT_TRUE(a.signOut());
  EXPECT_EQ(state.account().tavrinAccountStatus.get(), Status::signedOut);
  EXPECT_TRUE(a.kit.defaults().boolean(Account::kPendingSignOutKey));

  // A new app state starts signed out although the item is still there.
  ASSERT_TRUE(relaunch());
  EXPECT_EQ(a.state->account().tavrinAccountStatus.get(), Status::signedOut);
  EXPECT_FALSE(a.state->account().tavrinAccount.get());

  unlockLoginCollection();
  EXPECT_EQ(sessionItemCount(), 1);
  ASSERT_TRUE(a.run([&] { return a.state->account().refreshAccountSession("network_reachable", false); }));
  EXPECT_EQ(sessionItemCount(), 0);
  EXPECT_FALSE(a.kit.defaults().contains(Account::kPendingSignOutKey));
  EXPECT_EQ(a.state->account().tavrinAccountStatus.get(), Status::signedOut);
}

}  // namespace
}  // namespace tavrin::app
