#include "speech/synthesis/PocketTTSError.h"

namespace vocalframe::synthesis {

PocketTTSException PocketTTSException::downloadFailed(const std::string& message) {
  return {PocketTTSError::downloadFailed, "Download failed: " + message, message};
}

PocketTTSException PocketTTSException::corruptedModel(const std::string& message) {
  return {PocketTTSError::corruptedModel, "Model " + message + " is corrupted", message};
}

PocketTTSException PocketTTSException::modelNotFound(const std::string& message) {
  return {PocketTTSError::modelNotFound, "Model " + message + " not found", message};
}

PocketTTSException PocketTTSException::processingFailed(const std::string& message) {
  return {PocketTTSError::processingFailed, "Processing failed: " + message, message};
}

PocketTTSException PocketTTSException::contractMismatch(const std::string& message) {
  return {PocketTTSError::contractMismatch, "Model file does not fit the speech models: " + message, message};
}

PocketTTSException PocketTTSException::nonFiniteOutput(const std::string& message) {
  return {PocketTTSError::nonFiniteOutput,
          "Synthesis failed on a value a model gave that is not finite: " + message, message};
}

}  // namespace vocalframe::synthesis
