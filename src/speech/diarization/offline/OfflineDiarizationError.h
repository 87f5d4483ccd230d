#pragma once
// The offline diarizer's own failures, thrown as `OfflineDiarizationException`
// with the case and its user-facing description. Errors of the model runtime,
// the file system and the neighbouring components pass through unchanged. Any thread.

#include <string>

#include "speech/foundation/PackageError.h"

namespace vocalframe::diarization::offline {

enum class OfflineDiarizationError {
  modelNotLoaded,
  invalidConfiguration,
  invalidBatchSize,
  processingFailed,
  exportFailed,
  noSpeechDetected,
};

class OfflineDiarizationException : public foundation::PackageError<OfflineDiarizationError> {
 public:
  static OfflineDiarizationException modelNotLoaded(const std::string& message);
  static OfflineDiarizationException invalidConfiguration(const std::string& message);
  static OfflineDiarizationException invalidBatchSize(const std::string& message);
  static OfflineDiarizationException processingFailed(const std::string& message);
  static OfflineDiarizationException exportFailed(const std::string& message);
  static OfflineDiarizationException noSpeechDetected();

 private:
  using PackageError::PackageError;
};

}  // namespace vocalframe::diarization::offline
