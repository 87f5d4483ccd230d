#pragma once
// The voice activity detector's analysis: steps a recording through the speech
// model in 4096-sample chunks, each led by the last 64 samples of the one
// before, with the recurrent state carried from chunk to chunk and reset at
// every call. `process` is the full pass, `probe` only counts. The model step
// is a function, so tests script it. Not thread-safe: the step reuses the
// model's buffers, so one pass or probe at a time (`VoiceActivityDetector`
// runs them on one serial queue).

#include <filesystem>
#include <functional>
#include <memory>
#include <span>

#include "pipeline/VoiceActivity.h"
#include "speech/foundation/ModelRuntime.h"

namespace tavrin::pipeline {

class VADProcessor {
 public:
  // One model step: a context-led chunk of at most 4160 samples (zero-padded by
  // the step), hidden and cell state in and out; returns the chunk's speech
  // probability. Throws `VADException`.
  using Predict = std::function<float(std::span<const float> input, std::span<float, kVADStateSize> hidden,
                                      std::span<float, kVADStateSize> cell)>;

  explicit VADProcessor(Predict predict);

  // Loads the bundled model file on `runtime` with one intra-op thread: absent
  // file `modelNotFound`; other load failures pass on unchanged
  // (`vocalframe::foundation::ModelRuntimeException`).
  static std::unique_ptr<VADProcessor> loadBundledModel(vocalframe::foundation::ModelRuntime& runtime,
                                                        const std::filesystem::path& file);

  // Throw `VADException` from the first failing step; no partial result.
  VADResult process(std::span<const float> samples);
  VADProbeResult probe(std::span<const float> samples);

 private:
  // Calls `onChunk(index, probability)` for every chunk in order.
  void forEachChunk(std::span<const float> samples, const std::function<void(std::size_t, float)>& onChunk);

  Predict predict_;
};

}  // namespace tavrin::pipeline
