// Keeping the account usable across launches, sleeps and expiries: the refresh ladder
// (trust a fresh validated session, re-validate it, renew it with the backend refresh
// token, renew the identity provider's tokens and create a new session, else ask to
// reconnect), the bearer token for authorised calls, and the background refresh trigger.
// A ladder run that finds the account generation changed after a suspension (a sign-out,
// or a sign-in about to save) ends without saving or applying anything.
#include "app/account/Account.h"
#include "backend/TavrinAPIError.h"

namespace tavrin::app {

namespace {

constexpr auto kLadderExpiryMargin = std::chrono::seconds(300);
constexpr auto kLadderValidationWindow = std::chrono::seconds(600);
constexpr const char* kLadderRenewNotice = "Reconnect your Tavrin account to refresh this session.";

bool ladderSessionIsFresh(const std::optional<backend::TavrinBackendSession>& session,
                          runtime::WallTime now) {
  return session && session->expiresAt - now > kLadderExpiryMargin;
}

// A validation time in the future counts as recent.
bool ladderValidationIsRecent(const std::optional<runtime::WallTime>& validatedAt, runtime::WallTime now) {
  return validatedAt && now - *validatedAt <= kLadderValidationWindow;
}

}  // namespace

runtime::Task<std::optional<std::string>> Account::validBackendSession(std::string reason, bool forceRefresh,
                                                                       bool requireRecentValidation) {
  auto usableToken = [this, requireRecentValidation]() -> std::optional<std::string> {
    const auto now = main_.clock().now();
    const auto session = tavrinBackendSession.get();
    if (!ladderSessionIsFresh(session, now)) return std::nullopt;
    if (requireRecentValidation && !ladderValidationIsRecent(tavrinLastValidatedAt, now)) return std::nullopt;
    return session->accessToken;
  };
  if (!forceRefresh) {
    if (auto token = usableToken()) co_return token;
  }
  if (!tavrinAppConfig_ || !tavrinAPIClient_ || !isReachable()) co_return std::nullopt;
  auto refresh = refreshAccountSession(std::move(reason), forceRefresh);
  co_await refresh;
  co_return usableToken();
}

bool Account::needsAccountSessionRefresh() const {
  if (!tavrinAppConfig_ || !tavrinAPIClient_ || !isReachable()) return false;
  if (!tavrinAccount.get() && !tavrinBackendSession.get() && !tavrinCognitoTokens) return false;
  if (!hasUsableBackendCredentials()) return false;
  const auto now = main_.clock().now();
  return !ladderSessionIsFresh(tavrinBackendSession.get(), now) ||
         !ladderValidationIsRecent(tavrinLastValidatedAt, now);
}

void Account::scheduleBackgroundRefreshIfNeeded(std::string_view reason) {
  scheduleBackgroundRefreshIfNeeded(
      reason, [this] { return needsAccountSessionRefresh(); },
      [](Account& self, std::string why) -> runtime::Task<> {
        auto refresh = self.refreshAccountSession(std::move(why), false);
        co_await refresh;
      });
}

// Joining a run in flight is the body's business; this only decides and starts.
void Account::scheduleBackgroundRefreshIfNeeded(std::string_view reason, const std::function<bool()>& needed,
                                                std::function<runtime::Task<>(Account&, std::string)> body) {
  if (!needed()) return;
  track(runtime::spawnWeak(main_, self_, [body = std::move(body), why = std::string(reason)](Account& self) {
    return body(self, why);
  }));
}

runtime::Task<backend::TavrinSessionEnvelope> Account::revalidateSessionEnvelope(
    backend::TavrinSessionEnvelope envelope) {
  if (!envelope.backendSession) throw backend::TavrinAPIException(backend::TavrinAPIError::missingSession());
  auto api = tavrinAPIClient_;
  if (!api) throw backend::TavrinAPIException(backend::TavrinAPIError::notConfigured());
  auto meCall = api->fetchMe(envelope.backendSession->accessToken);
  auto me = co_await meCall;
  auto sessionCall = api->fetchSession(envelope.backendSession->accessToken);
  auto session = co_await sessionCall;
  envelope.account = std::move(me.account);
  envelope.sync = me.sync;
  envelope.session = std::move(session.session);
  envelope.lastValidatedAt = main_.clock().now();
  co_return envelope;
}

runtime::Task<> Account::saveAndApplySignedIn(backend::TavrinSessionEnvelope envelope,
                                              std::uint64_t generation) {
  auto save = tavrinSessionStore_->save(envelope);
  co_await save;
  if (accountGeneration_ == generation)
    applyAccountSessionState(std::move(envelope), TavrinAccountStatus::signedIn, std::nullopt);
}

runtime::Task<> Account::applyRenewedSession(backend::TavrinAuthSessionBundle bundle,
                                             std::optional<backend::CognitoTokenBundle> tokens,
                                             std::optional<backend::TavrinSyncSummary> sync,
                                             std::uint64_t generation) {
  auto build = makeSessionEnvelope(std::move(bundle), std::move(tokens), std::move(sync));
  auto renewed = co_await build;
  if (accountGeneration_ != generation) co_return;
  auto store = saveAndApplySignedIn(std::move(renewed), generation);
  co_await store;
}

runtime::Task<bool> Account::runAccountSessionRefresh(std::string reason, bool force) {
  const auto generation = accountGeneration_;
  const auto superseded = [this, generation] { return accountGeneration_ != generation; };
  auto logStep = [this, &reason](std::string_view eventCode, std::string_view message,
                                 const std::exception_ptr& error) {
    log_.warning(eventCode, message, "app", {{"trigger", reason}, {"error", failureDescription(error)}});
  };
  // A sign-out the keyring refused is finished before anything stored is believed.
  if (defaults_.boolean(kPendingSignOutKey)) {
    auto deletion = deleteStoredSessionItems();
    co_await deletion;
    if (!superseded()) applySignedOutAccountState(std::nullopt);
    co_return true;
  }

  std::optional<backend::TavrinStoredSessionEnvelope> stored;
  std::exception_ptr loadFailure;
  try {
    auto load = tavrinSessionStore_->load();
    stored = co_await load;
  } catch (const runtime::CancellationError&) {
    throw;
  } catch (...) {
    loadFailure = std::current_exception();
  }
  if (superseded()) co_return true;
  if (loadFailure) {
    handleSessionLoadFailure(loadFailure, reason);
    co_return true;
  }
  if (!stored) {
    applySignedOutAccountState(std::nullopt);
    co_return true;
  }
  const bool legacy = stored->source == backend::TavrinStoredSessionSource::legacyFallback;
  const backend::TavrinSessionEnvelope envelope = stored->envelope;
  auto applyUnrenewable = [&] {
    applyAccountSessionState(std::nullopt, TavrinAccountStatus::reconnectRequired, kLadderRenewNotice);
  };
  if (!isReachable()) {
    if (legacy) {
      applyUnrenewable();
    } else {
      applyAccountSessionState(envelope, TavrinAccountStatus::signedOut,
                               "Reconnect to refresh your Tavrin account.");
    }
    co_return true;
  }
  tavrinAccountStatus = TavrinAccountStatus::refreshing;

  const auto started = main_.clock().now();
  const bool fresh = ladderSessionIsFresh(envelope.backendSession, started);
  if (!force && !legacy && fresh && ladderValidationIsRecent(envelope.lastValidatedAt, started)) {
    applyAccountSessionState(envelope, TavrinAccountStatus::signedIn, std::nullopt);
    co_return true;
  }

  if (!force && fresh) {
    std::exception_ptr failure;
    try {
      auto validation = revalidateSessionEnvelope(envelope);
      auto validated = co_await validation;
      if (superseded()) co_return true;
      auto store = saveAndApplySignedIn(std::move(validated), generation);
      co_await store;
      co_return true;
    } catch (const runtime::CancellationError&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    if (superseded()) co_return true;
    if (!isUnauthorizedAPIError(failure)) {
      // Network trouble keeps the user signed in with what is stored.
      if (legacy) {
        applyUnrenewable();
      } else {
        applyAccountSessionState(envelope, TavrinAccountStatus::signedIn, std::nullopt);
      }
      co_return true;
    }
    logStep("tavrin.session.access_validation_failed",
            "Tavrin access token validation failed; attempting session refresh", failure);
  }

  auto api = tavrinAPIClient_;
  if (envelope.backendSession && main_.clock().now() < envelope.backendSession->refreshExpiresAt && api) {
    std::exception_ptr failure;
    try {
      auto refresh = api->refreshSession(envelope.backendSession->refreshToken);
      auto bundle = co_await refresh;
      if (superseded()) co_return true;
      auto renewal =
          applyRenewedSession(std::move(bundle), envelope.cognitoTokens, envelope.sync, generation);
      co_await renewal;
      co_return true;
    } catch (const runtime::CancellationError&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    if (superseded()) co_return true;
    logStep("tavrin.session.refresh_failed", "Tavrin backend refresh failed", failure);
  }

  auto* coordinator = tavrinAuthCoordinator_.get();
  if (envelope.cognitoTokens && envelope.cognitoTokens->refreshToken && coordinator && api) {
    std::exception_ptr failure;
    try {
      auto tokenRefresh = coordinator->refreshTokens(*envelope.cognitoTokens->refreshToken);
      auto tokens = co_await tokenRefresh;
      if (superseded()) co_return true;
      auto create = api->createSession(tokens.idToken, makeDeviceMetadata());
      auto bundle = co_await create;
      if (superseded()) co_return true;
      auto renewal = applyRenewedSession(std::move(bundle), tokens, envelope.sync, generation);
      co_await renewal;
      co_return true;
    } catch (const runtime::CancellationError&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    if (superseded()) co_return true;
    logStep("tavrin.cognito.refresh_failed", "Cognito refresh failed", failure);
  }

  // Nothing renewed the session. An item of earlier versions is never rewritten.
  if (legacy) {
    applyUnrenewable();
    co_return true;
  }
  backend::TavrinSessionEnvelope stripped;
  stripped.account = envelope.account;
  stripped.sync = envelope.sync;
  stripped.lastValidatedAt = envelope.lastValidatedAt;
  try {
    auto save = tavrinSessionStore_->save(stripped);
    co_await save;
  } catch (const runtime::CancellationError&) {
    throw;
  } catch (...) {
  }
  if (superseded()) co_return true;
  applyAccountSessionState(stripped, TavrinAccountStatus::reconnectRequired, kLadderRenewNotice);
  co_return true;
}

}  // namespace tavrin::app
