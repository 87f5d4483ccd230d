// The account session state and the small operations every account flow ends in: the
// device description sent at session creation, the remembered account, a failed load of
// the stored envelope, applying an envelope with a status and a notice, building the
// envelope to store from the backend's answer, and storing the one held now.
#include "app/account/Account.h"
#include "backend/TavrinAPIError.h"
#include "foundation/DiagnosticLog.h"
#include "platform/proc/ProcReaders.h"

namespace tavrin::app {

namespace {

// A wire value the backend checks; it names the client family, which has one value.
constexpr const char* kDevicePlatform = "macos";

std::string describeStoreError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const backend::TavrinSessionStoreError& storeError) {
    switch (storeError.code()) {
      case backend::TavrinSessionStoreError::Code::unexpectedStatus:
        return "unexpectedStatus(" + std::to_string(storeError.status()) + ")";
      case backend::TavrinSessionStoreError::Code::encodingFailed:
        return "encodingFailed";
      case backend::TavrinSessionStoreError::Code::decodeFailed:
        return "decodeFailed";
    }
  } catch (const std::exception& other) {
    return other.what();
  } catch (...) {
  }
  return "unknown";
}

bool isInteractionNotAllowed(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const backend::TavrinSessionStoreError& storeError) {
    return storeError.code() == backend::TavrinSessionStoreError::Code::unexpectedStatus &&
           storeError.status() == backend::TavrinSessionStoreError::kInteractionNotAllowed;
  } catch (...) {
    return false;
  }
}

}  // namespace

backend::TavrinDeviceMetadata Account::makeDeviceMetadata() const {
  const auto root = foundation::proc::kSystemRoot;
  return backend::TavrinDeviceMetadata{neighbours_.installationID(), foundation::proc::readHostName(root),
                                       kDevicePlatform, foundation::proc::readOsPrettyName(root),
                                       foundation::DiagnosticLog::appVersionString().version};
}

void Account::rememberAccountResumeHint(const std::optional<backend::TavrinAccountSnapshot>& account) {
  if (!account) return;
  auto hint = makeAccountResumeHint(*account);
  if (!hint) return;
  hint->save(defaults_);
  tavrinAccountResumeHint = std::move(hint);
}

// The stored item is left alone: the next refresh reads it again.
void Account::handleSessionLoadFailure(std::exception_ptr error, std::string_view trigger) {
  const bool interactionNotAllowed = isInteractionNotAllowed(error);
  const bool hasResumeHint = tavrinAccountResumeHint.get().has_value();
  log_.warning(interactionNotAllowed ? "tavrin.session.keychain_interaction_not_allowed"
                                     : "tavrin.session.store_unavailable",
               "Tavrin account session could not be loaded without unlocking the keyring", "app",
               {{"trigger", std::string(trigger)},
                {"error", describeStoreError(error)},
                {"interactionNotAllowed", interactionNotAllowed ? "true" : "false"},
                {"hasResumeHint", hasResumeHint ? "true" : "false"}});
  if (!hasResumeHint) {
    applySignedOutAccountState("Sign in to your Tavrin account to continue.");
  } else {
    applyAccountSessionState(std::nullopt, TavrinAccountStatus::reconnectRequired,
                             "Reconnect your Tavrin account to continue.");
  }
}

void Account::applyAccountSessionState(std::optional<backend::TavrinSessionEnvelope> envelope,
                                       TavrinAccountStatus status, std::optional<std::string> notice) {
  auto held = envelope.value_or(backend::TavrinSessionEnvelope{});
  tavrinCognitoTokens = held.cognitoTokens;
  tavrinBackendSession = held.backendSession;
  tavrinAccount = held.account;
  tavrinSync = held.sync;
  tavrinSession = held.session;
  tavrinLastValidatedAt = held.lastValidatedAt;
  tavrinAccountStatus = status;
  tavrinAccountNotice = std::move(notice);
  tavrinSignInInterruption = std::nullopt;
  if (status == TavrinAccountStatus::signedIn || status == TavrinAccountStatus::reconnectRequired)
    rememberAccountResumeHint(held.account);
  const bool syncEnabled = held.sync && held.sync->enabled;
  if (status == TavrinAccountStatus::reconnectRequired) {
    tavrinSyncStatus = syncEnabled ? TavrinSyncStatus::needsAttention : TavrinSyncStatus::off;
    return;
  }
  const bool startsLoads = status == TavrinAccountStatus::signedIn && isReachable();
  if (syncEnabled) {
    if (tavrinSyncStatus.get() != TavrinSyncStatus::needsAttention) tavrinSyncStatus = TavrinSyncStatus::on;
    if (startsLoads) neighbours_.startAssetSync("session_state_applied");
  } else {
    tavrinSyncStatus = TavrinSyncStatus::off;
  }
  if (startsLoads) neighbours_.startAssistantInstructionsLoad("session_state_applied");
}

void Account::applySignedOutAccountState(std::optional<std::string> notice) {
  applyAccountSessionState(std::nullopt,
                           tavrinAppConfig_ && tavrinAPIClient_ ? TavrinAccountStatus::signedOut
                                                                : TavrinAccountStatus::unavailable,
                           std::move(notice));
}

runtime::Task<backend::TavrinSessionEnvelope> Account::makeSessionEnvelope(
    backend::TavrinAuthSessionBundle bundle, std::optional<backend::CognitoTokenBundle> tokens,
    std::optional<backend::TavrinSyncSummary> fallbackSync) {
  std::optional<backend::TavrinMeResponse> me;
  std::optional<backend::TavrinSessionResponse> session;
  if (auto api = tavrinAPIClient_) {
    // Either answer is an enrichment: its failure falls back to the bundle's own records.
    try {
      auto meCall = api->fetchMe(bundle.accessToken);
      me = co_await meCall;
    } catch (const runtime::CancellationError&) {
      throw;
    } catch (const std::exception&) {
    }
    try {
      auto sessionCall = api->fetchSession(bundle.accessToken);
      session = co_await sessionCall;
    } catch (const runtime::CancellationError&) {
      throw;
    } catch (const std::exception&) {
    }
  }
  backend::TavrinSessionEnvelope envelope;
  envelope.cognitoTokens = std::move(tokens);
  envelope.backendSession = backend::TavrinBackendSession{bundle.accessToken, bundle.refreshToken,
                                                          bundle.expiresAt, bundle.refreshExpiresAt};
  envelope.account = me ? me->account : bundle.account;
  envelope.sync = me ? std::optional(me->sync) : std::move(fallbackSync);
  envelope.session = session ? session->session : bundle.session;
  envelope.lastValidatedAt = main_.clock().now();
  co_return envelope;
}

std::optional<backend::TavrinSessionEnvelope> Account::currentSessionEnvelope() const {
  backend::TavrinSessionEnvelope envelope{tavrinCognitoTokens, tavrinBackendSession.get(),
                                          tavrinAccount.get(), tavrinSync.get(),
                                          tavrinSession.get(), tavrinLastValidatedAt};
  if (!envelope.cognitoTokens && !envelope.backendSession && !envelope.account && !envelope.sync &&
      !envelope.session)
    return std::nullopt;
  return envelope;
}

runtime::Task<> Account::persistSessionEnvelope() {
  if (auto envelope = currentSessionEnvelope()) {
    auto save = tavrinSessionStore_->save(std::move(*envelope));
    co_await save;
  } else {
    auto removal = tavrinSessionStore_->delete_();
    co_await removal;
  }
}

}  // namespace tavrin::app
