#include "pipeline/LiveTranscriptPreviewProvider.h"

#include "foundation/UnicodeText.h"

namespace tavrin::pipeline {

ParakeetLiveTranscriptPreviewProvider::ParakeetLiveTranscriptPreviewProvider(RecogniserModelSource& models,
                                                                             runtime::Executor& background)
    : models_(models), queue_(background) {}

void ParakeetLiveTranscriptPreviewProvider::loadIfNeeded() {
  if (manager_) return;
  const auto folder = models_.download(modelVersion_, nullptr);
  const auto loaded = models_.load(folder, modelVersion_);
  auto manager = std::make_unique<vocalframe::asr::AsrManager>(vocalframe::asr::ASRConfig::defaultConfig());
  manager->initialize(loaded);
  manager_ = std::move(manager);
}

runtime::Task<> ParakeetLiveTranscriptPreviewProvider::prepare() {
  co_await runtime::switchTo(queue_);
  loadIfNeeded();
}

runtime::Task<std::string> ParakeetLiveTranscriptPreviewProvider::transcribe(std::vector<float> samples) {
  co_await runtime::switchTo(queue_);
  loadIfNeeded();
  const auto result = manager_->transcribe(samples, vocalframe::asr::AudioSource::microphone);
  co_return std::string(foundation::trimmed(result.text));
}

}  // namespace tavrin::pipeline
