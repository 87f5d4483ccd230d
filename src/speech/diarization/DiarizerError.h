#pragma once
// The streaming diarizer's error enumeration. The pooled-array operations of the
// foundation throw two of its cases. Any thread.

#include <string>

#include "speech/foundation/PackageError.h"

namespace vocalframe::diarization {

enum class DiarizerError { memoryAllocationFailed, invalidArrayBounds };

std::string description(DiarizerError error);

using DiarizerException = foundation::PackageError<DiarizerError>;

// Throws the case with its description.
[[noreturn]] void throwDiarizerError(DiarizerError error);

}  // namespace vocalframe::diarization
