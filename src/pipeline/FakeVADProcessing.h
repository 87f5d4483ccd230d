#pragma once
// A scripted voice activity detector for the app state's tests: passes and
// probes answer the next scripted result or error (a default result when the
// script is empty) and record the sample counts they were given. Test code
// only; main executor.

#include <deque>
#include <exception>
#include <variant>

#include "pipeline/VoiceActivityDetector.h"

namespace tavrin::pipeline {

class FakeVADProcessing final : public VADProcessing {
 public:
  runtime::Task<VADResult> process(std::vector<float> samples) override {
    passSampleCounts.push_back(samples.size());
    co_return next(passes, [&] {
      VADResult speech;
      speech.samples = samples;
      speech.totalChunkCount = speech.speechChunkCount = speech.keptChunkCount = 1;
      speech.maxSpeechProbability = 0.9f;
      speech.speechProminenceDb = 20.0f;
      return speech;
    });
  }

  runtime::Task<VADProbeResult> probe(std::vector<float> samples) override {
    probeSampleCounts.push_back(samples.size());
    co_return next(probes, [] { return VADProbeResult{0.9f, 1, 1}; });
  }

  std::deque<std::variant<VADResult, std::exception_ptr>> passes;
  std::deque<std::variant<VADProbeResult, std::exception_ptr>> probes;
  std::vector<std::size_t> passSampleCounts;
  std::vector<std::size_t> probeSampleCounts;

 private:
  template <class T, class Default>
  static T next(std::deque<std::variant<T, std::exception_ptr>>& script, Default makeDefault) {
    if (script.empty()) return makeDefault();
    auto answer = std::move(script.front());
    script.pop_front();
    if (auto* error = std::get_if<std::exception_ptr>(&answer)) std::rethrow_exception(*error);
    return std::get<T>(std::move(answer));
  }
};

}  // namespace tavrin::pipeline
