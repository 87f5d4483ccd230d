#pragma once
// The transcription engine as the app state holds it: identity, readiness and
// the last confidence, the warm-up and the transcription. `ParakeetV3Service`
// is the one engine; `FakeTranscriptionEngine` (FakeTranscriptionEngine.h)
// stands in for it in the app state's tests. Main executor.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/TranscriptionEngine.h"
#include "runtime/Task.h"

namespace tavrin::pipeline {

class TranscriptionProviding {
 public:
  using ProgressHandler = std::function<void(const TranscriptionWarmupProgress&)>;

  virtual ~TranscriptionProviding() = default;
  virtual TranscriptionEngineID engineID() const = 0;
  virtual const std::string& backendName() const = 0;
  virtual bool isReady() const = 0;
  virtual std::optional<float> lastConfidence() const = 0;
  // Completes at once when ready; failures reach the caller.
  virtual runtime::Task<> warmUp(ProgressHandler progress) = 0;
  // Fetches and loads what dictionary terms need ahead of the first dictation with terms;
  // an engine that needs nothing completes at once. Failures reach the caller.
  virtual runtime::Task<> prepareVocabularyBoosting(ProgressHandler) { co_return; }
  // The trimmed transcript; throws the engine's errors.
  virtual runtime::Task<std::string> transcribe(std::vector<float> samples,
                                                std::vector<std::string> vocabularyTerms) = 0;
};

}  // namespace tavrin::pipeline
