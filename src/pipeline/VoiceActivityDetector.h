#pragma once
// The voice activity detector as its callers hold it: the dictation pipeline
// and the recovery of stranded recordings await passes and probes from the main
// executor while the work runs off it. `VoiceActivityDetector` runs every pass
// and probe of its processor on one serial queue, because the processor serves
// one call at a time. Callers any thread; the analysis runs on the queue.

#include <memory>
#include <vector>

#include "pipeline/VADProcessor.h"
#include "runtime/SerialQueue.h"
#include "runtime/Task.h"

namespace tavrin::pipeline {

class VADProcessing {
 public:
  virtual ~VADProcessing() = default;
  // Throw `VADException`.
  virtual runtime::Task<VADResult> process(std::vector<float> samples) = 0;
  virtual runtime::Task<VADProbeResult> probe(std::vector<float> samples) = 0;
};

class VoiceActivityDetector final : public VADProcessing {
 public:
  // `background` is the pool the queue runs on.
  VoiceActivityDetector(std::unique_ptr<VADProcessor> processor, runtime::Executor& background);

  runtime::Task<VADResult> process(std::vector<float> samples) override;
  runtime::Task<VADProbeResult> probe(std::vector<float> samples) override;

 private:
  std::unique_ptr<VADProcessor> processor_;  // used only on queue_
  runtime::SerialQueue queue_;
};

}  // namespace tavrin::pipeline
