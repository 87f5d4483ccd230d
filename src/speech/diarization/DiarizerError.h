#pragma once
// The error enumeration of the diarization components (the chunked diarizer, its
// models and the offline diarizer). The pooled-array operations of the
// foundation throw two of its cases. Any thread.

#include <string>

#include "speech/foundation/PackageError.h"

namespace vocalframe::diarization {

enum class DiarizerError {
  processingFailed,  // carries a message
  notInitialized,
  modelDownloadFailed,
  modelCompilationFailed,  // may carry what makes a model file unusable
  embeddingExtractionFailed,
  invalidAudioData,
  memoryAllocationFailed,
  invalidArrayBounds,
};

// The user-facing text; `message` is read only by `processingFailed` and `modelCompilationFailed`.
std::string description(DiarizerError error, const std::string& message = {});

class DiarizerException : public foundation::PackageError<DiarizerError> {
 public:
  DiarizerException(DiarizerError error, std::string message = {});
  // The message of `processingFailed` and `modelCompilationFailed`; empty for the other cases.
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// Throws the case with its description.
[[noreturn]] void throwDiarizerError(DiarizerError error);
// Throws `processingFailed` with `message`.
[[noreturn]] void throwProcessingFailed(const std::string& message);

}  // namespace vocalframe::diarization
