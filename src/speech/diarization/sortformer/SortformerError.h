#pragma once
// The error enumeration of the end-to-end diarizer. Any thread.

#include <string>

#include "speech/foundation/PackageError.h"

namespace vocalframe::diarization {

enum class SortformerError {
  modelLoadFailed,  // the cases up to insufficientPredsLength carry a text
  preprocessorFailed,
  inferenceFailed,
  invalidState,
  configurationError,
  insufficientChunkLength,
  insufficientPredsLength,
  notInitialized,
  invalidAudioData,
};

std::string description(SortformerError error, const std::string& text = {});

class SortformerException : public foundation::PackageError<SortformerError> {
 public:
  SortformerException(SortformerError error, std::string text = {});
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace vocalframe::diarization
