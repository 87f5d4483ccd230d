#include "speech/diarization/offline/OfflineDiarizationError.h"

namespace vocalframe::diarization::offline {

OfflineDiarizationException OfflineDiarizationException::modelNotLoaded(const std::string& message) {
  return {OfflineDiarizationError::modelNotLoaded, "Model not loaded: " + message};
}

OfflineDiarizationException OfflineDiarizationException::invalidConfiguration(const std::string& message) {
  return {OfflineDiarizationError::invalidConfiguration, "Invalid configuration: " + message};
}

OfflineDiarizationException OfflineDiarizationException::invalidBatchSize(const std::string& message) {
  return {OfflineDiarizationError::invalidBatchSize, "Invalid batch size: " + message};
}

OfflineDiarizationException OfflineDiarizationException::processingFailed(const std::string& message) {
  return {OfflineDiarizationError::processingFailed, "Processing failed: " + message};
}

OfflineDiarizationException OfflineDiarizationException::exportFailed(const std::string& message) {
  return {OfflineDiarizationError::exportFailed, "Failed to export data: " + message};
}

OfflineDiarizationException OfflineDiarizationException::noSpeechDetected() {
  return {OfflineDiarizationError::noSpeechDetected, "No speech detected in audio"};
}

}  // namespace vocalframe::diarization::offline
