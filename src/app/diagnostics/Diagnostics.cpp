// The app-state facts the debug text and the diagnostics export read, gathered on the main
// executor into the foundation's plain record.
#include "app/AppState.h"
#include "app/audio/AudioInput.h"
#include "app/formatting/Formatting.h"
#include "app/speech/SpeechModel.h"
#include "app/startup/Onboarding.h"
#include "app/startup/Permissions.h"
#include "formatting/local/ManagedLocalLLMDaemon.h"
#include "foundation/DebugInfoText.h"

namespace tavrin::app {

std::string AppState::inputDeviceSummary() const {
  const auto id = audioInput_->activeInputDeviceID.get();
  if (!id) return "unknown";
  return audioInput_->activeInputDeviceName.get() + " (id=" + std::to_string(*id) +
         ", uid=" + audioInput_->activeInputDeviceUID.get() + ", " +
         (audioInput_->activeInputIsBuiltIn.get() ? "built-in" : "external") + ")";
}

foundation::AppStateDiagnostics AppState::appStateDiagnostics() const {
  foundation::AppStateDiagnostics facts;
  facts.stateDiagnosticName = std::string(stateDiagnosticName());
  facts.speechModelStatusSummary = speechModel_->speechModelStatusSummary();
  facts.accessibilityTrusted = permissions_->isProcessTrusted();
  facts.microphoneStatus =
      std::string(audio::microphoneAuthorizationName(permissions_->microphoneAuthorization()));
  facts.screenContext =
      std::string(screenContextDiagnosticName(onboarding_->screenContextAccessStatus.get()));
  facts.inputDeviceSummary = inputDeviceSummary();
  facts.sessionSelectedInputDeviceID = audioInput_->sessionSelectedInputDeviceID;
  facts.errorMessage = errorMessage.get();
  facts.managedLocalDiagnosticsText = formatting_->managedLocalDiagnosticsText();
  facts.managedLocalLogDirectory = formatting::ManagedLocalLLMDaemon::runtimeLogDirectory();
  return facts;
}

std::string AppState::debugInfoText(int limit) const {
  return foundation::debugInfoText(diagnosticLog(), appStateDiagnostics(), limit, main_.clock());
}

}  // namespace tavrin::app
