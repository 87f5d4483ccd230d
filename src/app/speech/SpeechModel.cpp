// The speech models' construction and teardown.
#include "app/speech/SpeechModel.h"

namespace tavrin::app {

SpeechModel::SpeechModel(Services services)
    : main_(services.main),
      log_(foundation::diagnosticLogWriter(std::move(services.log))),
      activeTranscriber_(std::move(services.transcriber)),
      vadProcessor_(std::move(services.vadProcessor)),
      vadLoader_(std::move(services.vadLoader)),
      neighbours_(std::move(services.neighbours)) {
  if (vadProcessor_) vadWarmupStatus = VADWarmupStatus::ready;
}

SpeechModel::~SpeechModel() { teardown(); }

void SpeechModel::teardown() {
  for (auto* task :
       {&activeModelWarmupTask, &backgroundModelWarmupTask, &vadWarmupTask, &vocabularyModelTask})
    if (*task) (*task)->cancel();
  tasks_.cancelAll();
}

void SpeechModel::cancelWarmups() {
  activeModelWarmupToken.reset();
  activeModelWarmupEngineID.reset();
  for (auto* task : {&backgroundModelWarmupTask, &activeModelWarmupTask, &vadWarmupTask}) {
    if (*task) (*task)->cancel();
    task->reset();
  }
}

void SpeechModel::track(runtime::TaskHandle<> task) { tasks_.keep(std::move(task)); }

}  // namespace tavrin::app
