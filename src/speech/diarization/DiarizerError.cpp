#include "speech/diarization/DiarizerError.h"

namespace vocalframe::diarization {

std::string description(DiarizerError error) {
  switch (error) {
    case DiarizerError::memoryAllocationFailed:
      return "Memory allocation failed";
    case DiarizerError::invalidArrayBounds:
      return "Invalid array bounds";
  }
  return {};
}

void throwDiarizerError(DiarizerError error) { throw DiarizerException(error, description(error)); }

}  // namespace vocalframe::diarization
