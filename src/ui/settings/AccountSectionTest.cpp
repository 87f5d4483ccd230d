#include <gtest/gtest.h>

// Before Qt: the app state's headers use names Qt defines as macros (emit).
#include "app/AppStateTestKit.h"
#include "app/account/Account.h"

#include <QApplication>

#include "ui/settings/AccountSection.h"
#include "ui/testing/QtTestApplication.h"

namespace tavrin::ui::settings {
namespace {

using AccountSectionStatus = app::TavrinAccountStatus;

// Sign-in and sign-out windows the test answers itself.
class AccountSectionWindows final : public backend::WebAuthSessionFactory {
 public:
  struct Window final : backend::WebAuthSession {
    std::string url;
    Completion completion;
    bool start() override { return true; }
    void cancel() override {}
  };
  std::shared_ptr<backend::WebAuthSession> makeSession(
      std::string url, std::string, bool, backend::WebAuthPresentation,
      backend::WebAuthSession::Completion completion) override {
    auto window = std::make_shared<Window>();
    window->url = std::move(url);
    window->completion = std::move(completion);
    windows.push_back(window);
    return window;
  }
  // The user closes window `index`.
  void close(std::size_t index) {
    if (auto completion = std::exchange(windows.at(index)->completion, nullptr))
      completion(std::nullopt, std::make_exception_ptr(backend::WebAuthSessionError(
                                   backend::WebAuthSessionError::Code::canceledLogin, "closed")));
  }
  std::vector<std::shared_ptr<Window>> windows;
};

struct AccountSectionFixture : ::testing::Test {
  AccountSectionFixture() { testing::qtTestApplication(); }
  ~AccountSectionFixture() override {
    for (std::size_t index = 0; index < windows->windows.size(); ++index) windows->close(index);
    kit.main.runUntilIdle();
    state.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // An app state with a backend; offline, so that applying an account starts no requests.
  app::AppState& makeWithBackend() {
    kit.services.tavrinAppConfig = app::testing::testAppConfig();
    kit.services.webAuthSessions = windows;
    kit.reachability->reachable = false;
    state = kit.make();
    return *state;
  }
  void holdAccount(AccountSectionStatus status, std::optional<std::string> notice = std::nullopt) {
    backend::TavrinSessionEnvelope envelope;
    envelope.account = backend::TavrinAccountSnapshot{};
    envelope.account->id = "account-1";
    envelope.account->email = "ada@tavrin.test";
    envelope.sync = backend::TavrinSyncSummary{true, std::nullopt};
    state->account().applyAccountSessionState(envelope, status, std::move(notice));
    kit.main.runUntilIdle();
  }

  app::testing::AppStateKit kit;
  std::shared_ptr<AccountSectionWindows> windows = std::make_shared<AccountSectionWindows>();
  std::shared_ptr<app::AppState> state;
};

TEST_F(AccountSectionFixture, WithoutABackendTheAccountIsUnavailable) {
  state = kit.make();
  AccountSection section(*state);
  EXPECT_EQ(section.statusText(), QStringLiteral("Unavailable"));
  EXPECT_EQ(section.noticeText(), QStringLiteral("Tavrin account is unavailable in this build."));
  for (const auto provider : AccountSection::kSignInProviders)
    EXPECT_TRUE(section.signInButton(provider).isHidden());
  EXPECT_TRUE(section.signOutButton().isHidden());
}

TEST_F(AccountSectionFixture, WhatEachStatusShowsAndOffers) {
  struct Case {
    const char* name;
    AccountSectionStatus status;
    std::optional<std::string> notice;
    std::string statusLine;
    std::optional<std::string> syncLine;
    bool signIn;
    bool signOut;
  };
  const Case cases[] = {
      {"signed out", AccountSectionStatus::signedOut, "Sign in to your Tavrin account to continue.",
       "Signed out", std::nullopt, true, false},
      {"signing in", AccountSectionStatus::signingIn, std::nullopt, "Signing in", std::nullopt, true, false},
      {"signed in", AccountSectionStatus::signedIn, std::nullopt, "Signed in as ada@tavrin.test",
       "Snippets and dictionary sync with your account.", false, true},
      {"reconnect", AccountSectionStatus::reconnectRequired, "Reconnect your Tavrin account to continue.",
       "Reconnect ada@tavrin.test", std::nullopt, true, true},
      {"refreshing", AccountSectionStatus::refreshing, std::nullopt, "Refreshing session", std::nullopt,
       false, true},
  };
  auto& appState = makeWithBackend();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    holdAccount(c.status, c.notice);
    EXPECT_EQ(accountSectionView(appState),
              (AccountSectionView{c.statusLine, c.notice, c.syncLine, c.signIn, c.signOut}));
  }
  // A notice that says the status line again is shown once, as the line.
  holdAccount(AccountSectionStatus::signedOut, "Signed out.");
  EXPECT_EQ(accountSectionView(appState),
            (AccountSectionView{"Signed out", std::nullopt, std::nullopt, true, false}));
}

TEST_F(AccountSectionFixture, TheButtonsSignInAndOut) {
  auto& appState = makeWithBackend();
  AccountSection section(appState);
  EXPECT_EQ(section.statusText(), QStringLiteral("Signed out"));
  ASSERT_FALSE(section.signInButton(backend::TavrinAuthProvider::google).isHidden());

  section.signInButton(backend::TavrinAuthProvider::google).click();
  kit.main.runUntilIdle();
  EXPECT_EQ(appState.account().tavrinAccountStatus.get(), AccountSectionStatus::signingIn);
  EXPECT_EQ(section.statusText(), QStringLiteral("Signing in"));
  ASSERT_EQ(windows->windows.size(), 1U);
  EXPECT_NE(windows->windows[0]->url.find("identity_provider=Google"), std::string::npos);
  windows->close(0);
  kit.main.runUntilIdle();
  EXPECT_EQ(appState.account().tavrinAccountStatus.get(), AccountSectionStatus::signedOut);
  EXPECT_EQ(appState.account().tavrinSignInInterruption.get(), app::TavrinSignInInterruption::cancelled);

  holdAccount(AccountSectionStatus::signedIn);
  EXPECT_EQ(section.statusText(), QStringLiteral("Signed in as ada@tavrin.test"));
  ASSERT_FALSE(section.signOutButton().isHidden());
  EXPECT_TRUE(section.signInButton(backend::TavrinAuthProvider::email).isHidden());
  section.signOutButton().click();
  kit.main.runUntilIdle();
  // The identity provider's sign-out page opens once every local trace is gone.
  ASSERT_EQ(windows->windows.size(), 2U);
  windows->close(1);
  kit.main.runUntilIdle();
  EXPECT_EQ(appState.account().tavrinAccountStatus.get(), AccountSectionStatus::signedOut);
  EXPECT_EQ(section.statusText(), QStringLiteral("Signed out"));
  // The sign-out's notice ("Signed out.") would only repeat the line above it.
  EXPECT_TRUE(section.noticeText().isEmpty());
  EXPECT_TRUE(section.signOutButton().isHidden());
}

}  // namespace
}  // namespace tavrin::ui::settings
