// What the dictation run asks of its neighbours: the vocabulary and the idle timers armed at
// the end of a capture (the warm unit's stop and the local formatter's keep-alive).
#include "app/AppState.h"
#include "app/audio/AudioInput.h"
#include "app/formatting/Formatting.h"
#include "app/pipeline/PipelineRun.h"

namespace tavrin::app {

void AppState::schedulePostCaptureIdleTimers() {
  audioInput_->armWarmEngineIdleTimer();
  formatting_->armManagedLocalKeepAliveTimer("post_capture", std::nullopt);
}

std::vector<library::CustomVocabulary::DictionaryEntry> AppState::dictationVocabularyEntries() const {
  return library::CustomVocabulary::loadEntries(vocabularyContext(), diagnosticLog());
}

}  // namespace tavrin::app
