#include "pipeline/VoiceActivityDetector.h"

namespace tavrin::pipeline {

VoiceActivityDetector::VoiceActivityDetector(std::unique_ptr<VADProcessor> processor,
                                             runtime::Executor& background)
    : processor_(std::move(processor)), queue_(background) {}

runtime::Task<VADResult> VoiceActivityDetector::process(std::vector<float> samples) {
  co_await runtime::switchTo(queue_);
  co_return processor_->process(samples);
}

runtime::Task<VADProbeResult> VoiceActivityDetector::probe(std::vector<float> samples) {
  co_await runtime::switchTo(queue_);
  co_return processor_->probe(samples);
}

}  // namespace tavrin::pipeline
