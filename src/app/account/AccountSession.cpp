// The account flows' entry points that this build does not run yet (sign-in, refresh and
// synchronisation land with the account flows): the session is cleared as for a build
// without a backend, and a refresh or synchronisation is recorded as skipped.
#include "app/AppState.h"

namespace tavrin::app {

void AppState::clearAccountSession(std::optional<std::string> notice) {
  tavrinAccount = std::nullopt;
  tavrinBackendSession = std::nullopt;
  tavrinSession = std::nullopt;
  tavrinSync = std::nullopt;
  tavrinCognitoTokens.reset();
  tavrinLastValidatedAt.reset();
  tavrinSyncStatus = TavrinSyncStatus::off;
  tavrinAccountStatus = tavrinAppConfig_ && tavrinAPIClient_ ? TavrinAccountStatus::signedOut
                                                             : TavrinAccountStatus::unavailable;
  tavrinAccountNotice = std::move(notice);
}

runtime::Task<bool> AppState::runAccountSessionRefresh(std::string reason, bool requiresValidation) {
  logInfo("tavrin.account.refresh_skipped", "Account session refresh is not available in this build",
          "account", {{"reason", reason}, {"validate", requiresValidation ? "true" : "false"}});
  co_return hasFreshBackendSession();
}

// Runs after the debounce pause of scheduleSyncDebounce.
runtime::Task<> AppState::runDebouncedSync(std::string reason) {
  logInfo("tavrin.sync.skipped", "Synchronisation is not available in this build", "sync",
          {{"reason", reason}});
  co_return;
}

void AppState::scheduleBackgroundRefreshIfNeeded(std::string_view) {}

}  // namespace tavrin::app
