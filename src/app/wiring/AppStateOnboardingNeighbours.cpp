// What the app state lends onboarding: the account step and its notice, the set-up access,
// the speech model's status and the bootstrap.
#include "app/AppState.h"
#include "app/settings/InstallationID.h"
#include "app/account/Account.h"
#include "app/speech/SpeechModel.h"
#include "app/startup/OnboardingNeighbours.h"

namespace tavrin::app {

bool AppStateOnboardingNeighbours::needsAccountSignIn() const {
  return state_.account().tavrinAppConfig() && !state_.account().tavrinAccount.get();
}

void AppStateOnboardingNeighbours::showAccountNotice(std::string message) {
  state_.account().showAccountNotice(std::move(message));
}

bool AppStateOnboardingNeighbours::hasRequiredSetupAccess() const { return state_.hasRequiredSetupAccess(); }

std::optional<std::string> AppStateOnboardingNeighbours::pendingSpeechModelStatus() const {
  const auto& model = state_.speechModel();
  if (std::holds_alternative<ModelWarmupStatus::Ready>(model.modelWarmupStatus.get().value))
    return std::nullopt;
  return model.speechModelStatusSummary();
}

void AppStateOnboardingNeighbours::bootstrap() { state_.bootstrap(); }

bool AppStateOnboardingNeighbours::isRunningForPreviews() const { return app::isRunningForPreviews(); }

}  // namespace tavrin::app
