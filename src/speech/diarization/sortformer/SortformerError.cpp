#include "speech/diarization/sortformer/SortformerError.h"

namespace vocalframe::diarization {

std::string description(SortformerError error, const std::string& text) {
  switch (error) {
    case SortformerError::modelLoadFailed:
      return "Failed to load Sortformer model: " + text;
    case SortformerError::preprocessorFailed:
      return "Preprocessor failed: " + text;
    case SortformerError::inferenceFailed:
      return "Inference failed: " + text;
    case SortformerError::invalidState:
      return "Invalid state: " + text;
    case SortformerError::configurationError:
      return "Configuration error: " + text;
    case SortformerError::insufficientChunkLength:
      return "Insufficient chunk length: " + text;
    case SortformerError::insufficientPredsLength:
      return "Insufficient preds length: " + text;
    case SortformerError::notInitialized:
      return "Sortformer diarizer not initialized. Call initialize() first.";
    case SortformerError::invalidAudioData:
      return "Invalid audio data provided.";
  }
  return {};
}

SortformerException::SortformerException(SortformerError error, std::string text)
    : PackageError(error, description(error, text)), text_(std::move(text)) {}

}  // namespace vocalframe::diarization
