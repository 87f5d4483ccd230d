// Where the app state meets the account: the set-up access (the account joined with the
// permissions) and the assistant-instruction load a signed-in session starts.
#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/startup/Permissions.h"

namespace tavrin::app {

// Without a backend configuration no account can exist, so onboarding asks only for the
// permissions; with one, the account is required too.
bool AppState::hasRequiredSetupAccess() const {
  if (account().tavrinAppConfig() && !account().tavrinAccount.get()) return false;
  return permissions_->isAccessibilityGranted.get() && permissions_->micPermissionGranted.get();
}

void AppState::setAssistantInstructionsLoad(AssistantInstructionsLoad load) {
  assistantInstructionsLoad_ = std::move(load);
}

// Several loads may run at once; none keeps the app state alive past its start. The load
// asks for a recently validated session: applying one that is not (a re-validation the
// network failed keeps the stored session) would run the ladder again, which applies the
// same session and starts another load, without end while the backend fails. Such a
// session gets its load from the next refresh that validates it.
void AppState::startAssistantInstructionsLoad(std::string_view reason) {
  if (!account().tavrinCloudClient() ||
      account().tavrinAccountStatus.get() != TavrinAccountStatus::signedIn ||
      !networkReachabilityMonitor_->isReachable() || !assistantInstructionsLoad_ ||
      !account().hasFreshCloudSession())
    return;
  track(runtime::spawnWeak(main_, weak_from_this(), [reason = std::string(reason)](AppState& self) {
    return self.assistantInstructionsLoad_(self, reason);
  }));
}

}  // namespace tavrin::app
