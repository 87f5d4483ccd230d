#include "speech/asr/ASRError.h"

namespace vocalframe::asr {

ASRException ASRException::processingFailed(const std::string& message) {
  return {ASRError::processingFailed, "ASR processing failed: " + message};
}

ASRException ASRException::unsupportedPlatform(const std::string& message) {
  return {ASRError::unsupportedPlatform, message};
}

ASRException ASRException::streamingConversionFailed(const std::string& underlyingDescription) {
  return {ASRError::streamingConversionFailed, "Streaming audio conversion failed: " + underlyingDescription};
}

ASRException ASRException::fileAccessFailed(const std::filesystem::path& file,
                                            const std::string& underlyingDescription) {
  return {ASRError::fileAccessFailed,
          "Failed to access audio file at " + file.string() + ": " + underlyingDescription};
}

ASRException ASRException::notInitialized() {
  return {ASRError::notInitialized, "AsrManager not initialized. Call initialize() first."};
}

ASRException ASRException::invalidAudioData() {
  return {ASRError::invalidAudioData,
          "Invalid audio data provided. Must be at least 1 second of 16kHz audio."};
}

ASRException ASRException::modelLoadFailed() {
  return {ASRError::modelLoadFailed, "The model runtime could not load the Parakeet models."};
}

ASRException ASRException::modelCompilationFailed() {
  return {ASRError::modelCompilationFailed,
          "The model runtime could not load the Parakeet models, even after downloading them again."};
}

}  // namespace vocalframe::asr
