// Signing in (a web sign-in at the identity provider turned into a stored and applied
// backend session) and signing out (every local trace first, then best effort at the
// backend and the identity provider). Attempts are told apart by their identifier: a
// superseded one stores and applies nothing. Both bump the account generation so a
// refresh or synchronisation in flight cannot undo them.
#include "app/account/Account.h"

namespace tavrin::app {

namespace {

std::string signInIdentityProviderName(backend::TavrinAuthProvider provider) {
  switch (provider) {
    case backend::TavrinAuthProvider::email:
      return "COGNITO";
    case backend::TavrinAuthProvider::google:
      return "Google";
    case backend::TavrinAuthProvider::apple:
      return "SignInWithApple";
  }
  return "COGNITO";
}

}  // namespace

void Account::beginSignIn(backend::TavrinAuthProvider provider) {
  if (!tavrinAuthCoordinator_ || !tavrinAPIClient_) {
    applySignedOutAccountState("Tavrin account is unavailable in this build.");
    return;
  }
  const auto attemptID = foundation::Uuid::random(foundation::SystemRandomSource::shared());
  tavrinAuthAttemptID_ = attemptID;
  if (tavrinAuthTask_) tavrinAuthTask_->cancel();
  tavrinAccountStatus = TavrinAccountStatus::signingIn;
  tavrinSignInProvider = provider;
  tavrinAccountNotice = std::nullopt;
  tavrinSignInInterruption = std::nullopt;
  tavrinAuthTask_ = runtime::spawn(
      main_, [weak = self_, provider, attemptID] { return runSignInAttempt(weak, provider, attemptID); });
}

// The attempt keeps the account (and its owner) while it runs: the coordinator it waits on belongs to it.
runtime::Task<> Account::runSignInAttempt(std::weak_ptr<Account> weak, backend::TavrinAuthProvider provider,
                                          foundation::Uuid attemptID) {
  const auto self = weak.lock();
  if (!self) co_return;
  auto* coordinator = self->tavrinAuthCoordinator_.get();
  const auto api = self->tavrinAPIClient_;
  const auto isCurrent = [&self, &attemptID] { return self->tavrinAuthAttemptID_ == attemptID; };
  const auto finish = [&self, &isCurrent] {
    if (!isCurrent()) return;
    self->tavrinAuthTask_.reset();
    self->tavrinAuthAttemptID_.reset();
  };

  backend::TavrinSessionEnvelope envelope;
  std::exception_ptr failure;
  try {
    auto signIn = coordinator->signIn(signInIdentityProviderName(provider));
    auto tokens = co_await signIn;
    auto create = api->createSession(tokens.idToken, self->makeDeviceMetadata());
    auto bundle = co_await create;
    auto build = self->makeSessionEnvelope(std::move(bundle), tokens, self->tavrinSync.get());
    envelope = co_await build;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!isCurrent()) co_return;
  if (failure) {
    self->log_.warning("account.sign_in.failed", signInErrorMessage(failure), "account");
    self->applySignedOutAccountState(signInErrorMessage(failure));
    self->tavrinSignInInterruption = classifySignInError(failure);
    finish();
    co_return;
  }

  ++self->accountGeneration_;
  try {
    auto save = self->tavrinSessionStore_->save(envelope);
    co_await save;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) self->defaults_.remove(kPendingSignOutKey);
  if (!isCurrent()) co_return;
  if (failure) {
    self->rememberAccountResumeHint(envelope.account);
    self->applyAccountSessionState(std::nullopt, TavrinAccountStatus::reconnectRequired,
                                   signInErrorMessage(failure));
  } else {
    self->applyAccountSessionState(envelope, TavrinAccountStatus::signedIn, std::nullopt);
  }
  finish();
}

void Account::beginSignOut() {
  track(runtime::spawn(main_, [weak = self_] { return signOutAccount(weak); }));
}

runtime::Task<bool> Account::deleteStoredSessionItems() {
  defaults_.setBool(kPendingSignOutKey, true);
  bool deleted = true;
  try {
    auto scoped = tavrinSessionStore_->delete_();
    co_await scoped;
  } catch (const backend::TavrinSessionStoreError&) {
    deleted = false;
  }
  try {
    auto legacy = tavrinSessionStore_->deleteLegacy();
    co_await legacy;
  } catch (const backend::TavrinSessionStoreError&) {
    deleted = false;
  }
  if (deleted) defaults_.remove(kPendingSignOutKey);
  co_return deleted;
}

runtime::Task<> Account::signOutAccount(std::weak_ptr<Account> weak) {
  const auto self = weak.lock();
  if (!self) co_return;
  // Before the first suspension: what runs meanwhile must already see the sign-out.
  ++self->accountGeneration_;
  std::optional<std::string> accessToken;
  if (const auto session = self->tavrinBackendSession.get()) accessToken = session->accessToken;
  std::optional<std::string> refreshToken;
  if (self->tavrinCognitoTokens) refreshToken = self->tavrinCognitoTokens->refreshToken;
  const auto api = self->tavrinAPIClient_;
  auto* coordinator = self->tavrinAuthCoordinator_.get();

  self->neighbours_.accountSignOutStarted();
  auto deletion = self->deleteStoredSessionItems();
  co_await deletion;
  self->defaults_.remove(TavrinAccountResumeHint::kDefaultsKey);
  self->tavrinAccountResumeHint = std::nullopt;
  self->applySignedOutAccountState("Signed out.");

  if (accessToken && api) {
    try {
      auto endSession = api->deleteCurrentSession(*accessToken);
      co_await endSession;
    } catch (const std::exception&) {
    }
  }
  if (coordinator) {
    auto endWebSession = coordinator->signOut(refreshToken);
    co_await endWebSession;
  }
}

}  // namespace tavrin::app
