// Small answers derived from the account mirror (fresh session, usable credentials, the
// account line), the resume hint, links of our scheme, and the one-at-a-time session refresh.
#include "app/account/Account.h"
#include "foundation/UnicodeText.h"
#include "foundation/UrlComponents.h"

namespace tavrin::app {

namespace {

constexpr auto kFreshnessMargin = std::chrono::seconds(300);
constexpr auto kValidationWindow = std::chrono::seconds(600);

}  // namespace

bool Account::hasFreshBackendSession() const {
  if (tavrinAccountStatus.get() == TavrinAccountStatus::reconnectRequired) return false;
  const auto session = tavrinBackendSession.get();
  return session && session->expiresAt - main_.clock().now() > kFreshnessMargin;
}

bool Account::hasUsableBackendCredentials() const {
  if (!tavrinAppConfig_ || !tavrinAPIClient_ || !isReachable()) return false;
  if (const auto session = tavrinBackendSession.get();
      session && main_.clock().now() < session->refreshExpiresAt)
    return true;
  return tavrinCognitoTokens && tavrinCognitoTokens->refreshToken.has_value();
}

CloudFormattingReadiness Account::cloudFormattingReadiness() const {
  if (reachability_ && !reachability_->isReachable()) return CloudFormattingReadiness::offline;
  if (!tavrinAppConfig_ || !tavrinAPIClient_) return CloudFormattingReadiness::notConfigured;
  if (!tavrinAccount.get()) return CloudFormattingReadiness::signInRequired;
  return CloudFormattingReadiness::ready;
}

bool Account::hasFreshCloudSession() const {
  if (tavrinAccountStatus.get() != TavrinAccountStatus::signedIn || !tavrinAccount.get()) return false;
  const auto now = main_.clock().now();
  const auto session = tavrinBackendSession.get();
  if (!session || session->expiresAt - now <= kFreshnessMargin) return false;
  return tavrinLastValidatedAt && now - *tavrinLastValidatedAt <= kValidationWindow;
}

bool Account::isSyncEnabled() const {
  const auto sync = tavrinSync.get();
  return sync && sync->enabled;
}

std::string_view Account::accountStatusText(TavrinAccountStatus status) {
  switch (status) {
    case TavrinAccountStatus::unavailable:
      return "Unavailable";
    case TavrinAccountStatus::signedOut:
      return "Signed out";
    case TavrinAccountStatus::signingIn:
      return "Signing in";
    case TavrinAccountStatus::refreshing:
      return "Refreshing session";
    case TavrinAccountStatus::reconnectRequired:
      return "Reconnect needed";
    case TavrinAccountStatus::signedIn:
      return "Signed in";
    case TavrinAccountStatus::offlineGrace:
      return "Offline grace";
  }
  return "Unavailable";
}

std::string Account::accountStatusLine() const {
  const auto status = tavrinAccountStatus.get();
  if (status == TavrinAccountStatus::signedIn) {
    if (const auto account = tavrinAccount.get(); account && !account->email.empty())
      return "Signed in as " + account->email;
  }
  if (status == TavrinAccountStatus::reconnectRequired) {
    if (auto email = resumeHintEmail()) return "Reconnect " + *email;
  }
  return std::string(accountStatusText(status));
}

std::optional<std::string> Account::resumeHintEmail() const {
  const auto hint = tavrinAccountResumeHint.get();
  if (!hint) return std::nullopt;
  return hint->email;
}

std::optional<TavrinAccountResumeHint> Account::makeAccountResumeHint(
    const backend::TavrinAccountSnapshot& snapshot) const {
  const auto email = foundation::trimmed(snapshot.email);
  if (email.empty()) return std::nullopt;
  return TavrinAccountResumeHint{snapshot.id, std::string(email), snapshot.displayName, main_.clock().now()};
}

std::optional<TavrinAccountResumeHint> Account::loadAccountResumeHint(
    const foundation::UserDefaults& defaults) {
  return TavrinAccountResumeHint::load(defaults);
}

// At most one refresh runs; a caller that finds one running waits for it instead. A task
// that has finished but not yet been cleared by its owner counts as not running.
runtime::Task<> Account::refreshAccountSession(std::string reason, bool force) {
  if (!tavrinAppConfig_ || !tavrinAPIClient_) {
    applySignedOutAccountState(std::nullopt);
    co_return;
  }
  if (tavrinRefreshTask_ && !tavrinRefreshTask_->isDone()) {
    auto inFlight = *tavrinRefreshTask_;
    const bool refreshed = co_await inFlight;
    static_cast<void>(refreshed);
    if (force && !hasFreshCloudSession()) {
      auto followUp = refreshAccountSession(reason + "_after_inflight", true);
      co_await followUp;
    }
    co_return;
  }
  std::weak_ptr<Account> weak = self_;
  auto task = runtime::spawn(main_, [weak, reason, force]() -> runtime::Task<bool> {
    auto self = weak.lock();
    if (!self) co_return false;
    auto refresh = self->runAccountSessionRefresh(reason, force);
    co_return co_await refresh;
  });
  tavrinRefreshTask_ = task;
  const bool refreshed = co_await task;
  static_cast<void>(refreshed);
  // A follow-up may already have put its own task in the field.
  if (tavrinRefreshTask_ && tavrinRefreshTask_->isDone()) tavrinRefreshTask_.reset();
}

void Account::refreshAccountSessionAtLaunch() {
  track(runtime::spawnWeak(main_, self_, [](Account& self) -> runtime::Task<> {
    auto refresh = self.refreshAccountSession("app_launch", false);
    co_await refresh;
  }));
}

void Account::handleOpenURL(std::string_view url) {
  if (!tavrinAppConfig_) return;
  const auto& config = *tavrinAppConfig_;
  const auto opened = foundation::UrlComponents::parse(url);
  if (!opened || opened->scheme != config.callbackScheme) return;
  auto matches = [&](const std::string& configuredPath) {
    return opened->host ==
               std::optional<std::string>(backend::TavrinAppConfig::callbackHost(configuredPath)) &&
           opened->path == backend::TavrinAppConfig::callbackPath(configuredPath);
  };
  // Any program can open a link of our scheme, so a link only ever shows what is true.
  if (matches(config.logoutCallbackPath)) {
    if (tavrinSession.get()) {
      log_.info("account.link.ignored", "Ignored a sign-out link while signed in", "account",
                {{"link", "logout"}});
      return;
    }
    tavrinAccountNotice = std::string("Signed out of Tavrin.");
  } else if (matches(config.authCallbackPath)) {
    // A sign-in waiting for its callback takes a matching one before it gets here.
    log_.info("account.link.ignored", "Ignored a sign-in callback no sign-in was waiting for", "account",
              {{"link", "callback"}});
  }
}

}  // namespace tavrin::app
