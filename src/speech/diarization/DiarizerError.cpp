#include "speech/diarization/DiarizerError.h"

namespace vocalframe::diarization {

std::string description(DiarizerError error, const std::string& message) {
  switch (error) {
    case DiarizerError::processingFailed:
      return "Processing failed: " + message;
    case DiarizerError::notInitialized:
      return "Diarization system not initialized. Call initialize() first.";
    case DiarizerError::modelDownloadFailed:
      return "Failed to download required models.";
    case DiarizerError::modelCompilationFailed:
      return message.empty() ? "The model runtime could not load the diarization models."
                             : "The model runtime could not load the diarization models: " + message;
    case DiarizerError::embeddingExtractionFailed:
      return "Failed to extract speaker embedding from audio.";
    case DiarizerError::invalidAudioData:
      return "Invalid audio data provided.";
    case DiarizerError::memoryAllocationFailed:
      return "Failed to allocate aligned memory for a model array.";
    case DiarizerError::invalidArrayBounds:
      return "Array bounds exceeded for zero-copy view.";
  }
  return {};
}

DiarizerException::DiarizerException(DiarizerError error, std::string message)
    : PackageError(error, description(error, message)),
      message_(error == DiarizerError::processingFailed || error == DiarizerError::modelCompilationFailed
                   ? std::move(message)
                   : std::string()) {}

void throwDiarizerError(DiarizerError error) { throw DiarizerException(error); }

void throwProcessingFailed(const std::string& message) {
  throw DiarizerException(DiarizerError::processingFailed, message);
}

}  // namespace vocalframe::diarization
