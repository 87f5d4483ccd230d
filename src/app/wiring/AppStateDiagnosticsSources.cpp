// The diagnostics' sources as the app state has them.
#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/audio/AudioInput.h"
#include "app/diagnostics/Diagnostics.h"
#include "app/formatting/Formatting.h"
#include "app/session/CaptureSession.h"
#include "app/speech/SpeechModel.h"
#include "app/startup/Onboarding.h"
#include "app/startup/Permissions.h"

namespace tavrin::app {

State AppStateDiagnosticsSources::captureState() const { return state_.captureSession().state().get(); }

std::string AppStateDiagnosticsSources::speechModelStatusSummary() const {
  return state_.speechModel().speechModelStatusSummary();
}

ScreenContextAccessStatus AppStateDiagnosticsSources::screenContextAccessStatus() const {
  return state_.onboarding().screenContextAccessStatus.get();
}

bool AppStateDiagnosticsSources::accessibilityTrusted() const {
  return state_.permissions().isProcessTrusted();
}

audio::MicrophoneAuthorization AppStateDiagnosticsSources::microphoneAuthorization() const {
  return state_.permissions().microphoneAuthorization();
}

std::optional<DiagnosticsSources::ActiveInput> AppStateDiagnosticsSources::activeInput() const {
  const auto& input = state_.audioInput();
  const auto id = input.activeInputDeviceID.get();
  if (!id) return std::nullopt;
  return ActiveInput{*id, input.activeInputDeviceName.get(), input.activeInputDeviceUID.get(),
                     input.activeInputIsBuiltIn.get()};
}

std::optional<audio::AudioDeviceID> AppStateDiagnosticsSources::sessionSelectedInputDeviceID() const {
  return state_.audioInput().sessionSelectedInputDeviceID;
}

std::optional<std::string> AppStateDiagnosticsSources::errorMessage() const {
  return state_.statusLines().errorMessage().get();
}

std::string AppStateDiagnosticsSources::managedLocalDiagnosticsText() const {
  return state_.formatting().managedLocalDiagnosticsText();
}

std::vector<std::string> AppStateDiagnosticsSources::savedSecrets() const {
  auto secrets = state_.formatting().llmProviderStore().knownAPIKeys();
  const auto& account = state_.account();
  if (const auto session = account.tavrinBackendSession.get())
    secrets.insert(secrets.end(), {session->accessToken, session->refreshToken});
  if (const auto& tokens = account.tavrinCognitoTokens) {
    secrets.insert(secrets.end(), {tokens->accessToken, tokens->idToken});
    if (tokens->refreshToken) secrets.push_back(*tokens->refreshToken);
  }
  return secrets;
}

}  // namespace tavrin::app
