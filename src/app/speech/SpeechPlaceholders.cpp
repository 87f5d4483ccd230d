// The app state's side of the speech engine and the live preview. No transcription engine
// or preview engine is wired into the app state yet: warm-ups start nothing and the preview
// has no provider, as for an engine that is absent.
#include "app/AppState.h"
#include "foundation/ProcessEnvironment.h"

namespace tavrin::app {

bool AppState::isLiveTranscriptPreviewActive() const {
  return liveTranscriptPreviewEnabled.get() && !foundation::isHostedByTestRunner();
}

void AppState::makeLivePreviewProvider(std::string_view) {}

void AppState::discardLivePreviewProvider() {}

void AppState::startLiveTranscriptPreview() {}

void AppState::setAIFormattingEnabledByUser(bool enabled, std::string_view source) {
  setLLMPostProcessingEnabled(enabled);
  consecutiveLLMFormattingFailures = 0;
  consecutiveStructuredCaptureLLMFailures = 0;
  consecutiveLLMCommandFailures = 0;
  llmPostProcessingRuntimeDisabled = false;
  clearSilenceWarning();
  if (enabled) checkAICleanupAvailability();
  logInfo(enabled ? "llm.user_enabled" : "llm.user_disabled",
          enabled ? "AI Cleanup enabled by user" : "AI Cleanup disabled by user", "app",
          {{"source", std::string(source)}});
}

}  // namespace tavrin::app
