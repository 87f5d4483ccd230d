#pragma once
// The recogniser's failures, thrown to the caller as `ASRException`, each with
// its user-facing description. Any thread.

#include <filesystem>
#include <string>

#include "speech/foundation/PackageError.h"

namespace vocalframe::asr {

enum class ASRError {
  processingFailed,
  unsupportedPlatform,
  streamingConversionFailed,
  fileAccessFailed,
  notInitialized,
  invalidAudioData,
  modelLoadFailed,
  modelCompilationFailed,
};

class ASRException : public foundation::PackageError<ASRError> {
 public:
  static ASRException processingFailed(const std::string& message);
  static ASRException unsupportedPlatform(const std::string& message);
  static ASRException streamingConversionFailed(const std::string& underlyingDescription);
  static ASRException fileAccessFailed(const std::filesystem::path& file,
                                       const std::string& underlyingDescription);
  static ASRException notInitialized();
  static ASRException invalidAudioData();
  static ASRException modelLoadFailed();
  static ASRException modelCompilationFailed();

 private:
  using PackageError::PackageError;
};

}  // namespace vocalframe::asr
