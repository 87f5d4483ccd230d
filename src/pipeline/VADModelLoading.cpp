#include "pipeline/VADProcessor.h"
#include "pipeline/VoiceActivityModel.h"
#include "speech/vad/SileroChunkAdapter.h"

namespace tavrin::pipeline {

namespace {

using vocalframe::foundation::ModelRuntimeError;
using vocalframe::foundation::ModelRuntimeException;

// The runtime quotes the name of an output the model lacks.
std::string unquoted(const std::string& text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

}  // namespace

std::unique_ptr<VADProcessor> VADProcessor::loadBundledModel(vocalframe::foundation::ModelRuntime& runtime,
                                                             const std::filesystem::path& file) {
  if (!std::filesystem::is_regular_file(file)) throw VADException::modelNotFound();
  std::shared_ptr<vocalframe::vad::SileroChunkAdapter> adapter =
      vocalframe::vad::SileroChunkAdapter::load(runtime, file);
  return std::make_unique<VADProcessor>([adapter](std::span<const float> input,
                                                  std::span<float, kVADStateSize> hidden,
                                                  std::span<float, kVADStateSize> cell) {
    try {
      return adapter->predict(input, hidden, cell);
    } catch (const ModelRuntimeException& error) {
      if (error.code() == ModelRuntimeError::unknownOutput)
        throw VADException::missingOutput(unquoted(error.detail()));
      throw VADException::predictionFailed(error.what());
    }
  });
}

runtime::Task<std::shared_ptr<VoiceActivityDetector>> loadVoiceActivityDetector(
    vocalframe::foundation::ModelRuntime& runtime, std::filesystem::path file,
    runtime::Executor& background) {
  co_await runtime::switchTo(background);
  co_return std::make_shared<VoiceActivityDetector>(VADProcessor::loadBundledModel(runtime, file),
                                                    background);
}

}  // namespace tavrin::pipeline
