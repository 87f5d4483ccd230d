#pragma once
// The live preview's decoder: a recogniser of its own (apart from the one that
// makes the final transcript) that turns the samples recorded so far into
// text. `ParakeetLiveTranscriptPreviewProvider` is an actor on a serial queue
// over the background pool: loading and decoding never overlap, and a decode
// that arrives during a load waits for it instead of loading again. Callers
// any executor; they resume on their own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/RecogniserModelSource.h"
#include "pipeline/TranscriptionEngine.h"
#include "runtime/SerialQueue.h"
#include "runtime/Task.h"
#include "speech/asr/AsrManager.h"

namespace tavrin::pipeline {

class LiveTranscriptPreviewProviding {
 public:
  virtual ~LiveTranscriptPreviewProviding() = default;
  virtual TranscriptionEngineID engineID() const = 0;
  virtual const std::string& backendName() const = 0;
  virtual std::int64_t minimumAudioSamples() const = 0;
  virtual runtime::Task<> prepare() = 0;
  // The trimmed text of the samples (at most 128000 of them).
  virtual runtime::Task<std::string> transcribe(std::vector<float> samples) = 0;
};

class ParakeetLiveTranscriptPreviewProvider final : public LiveTranscriptPreviewProviding {
 public:
  ParakeetLiveTranscriptPreviewProvider(RecogniserModelSource& models, runtime::Executor& background);

  TranscriptionEngineID engineID() const override { return TranscriptionEngineID::parakeetV3; }
  const std::string& backendName() const override { return backendName_; }
  std::int64_t minimumAudioSamples() const override { return 16000; }
  // Loads once; a failed load leaves the decoder unprepared and is tried again next time.
  runtime::Task<> prepare() override;
  runtime::Task<std::string> transcribe(std::vector<float> samples) override;

 private:
  void loadIfNeeded();  // on queue_

  RecogniserModelSource& models_;
  const std::string backendName_ = "Parakeet v3 live preview";
  const vocalframe::asr::AsrModelVersion modelVersion_ = vocalframe::asr::AsrModelVersion::v3;
  std::unique_ptr<vocalframe::asr::AsrManager> manager_;  // used only on queue_
  runtime::SerialQueue queue_;
};

}  // namespace tavrin::pipeline
