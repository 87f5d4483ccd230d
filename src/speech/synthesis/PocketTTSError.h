#pragma once
// The synthesizer's failures, thrown as `PocketTTSException`: each case carries the
// message it was raised with and describes itself to the user around it. Any thread.

#include <string>

#include "speech/foundation/PackageError.h"

namespace vocalframe::synthesis {

// `contractMismatch`: a model file's inputs or outputs are not those of the public
// export (its message names the file and the mismatch). `nonFiniteOutput`: a step's output
// holds a NaN or an infinity, which would spread through every later frame (its message
// names the graph and the output).
enum class PocketTTSError {
  downloadFailed,
  corruptedModel,
  modelNotFound,
  processingFailed,
  contractMismatch,
  nonFiniteOutput
};

class PocketTTSException : public foundation::PackageError<PocketTTSError> {
 public:
  static PocketTTSException downloadFailed(const std::string& message);
  static PocketTTSException corruptedModel(const std::string& message);
  static PocketTTSException modelNotFound(const std::string& message);
  static PocketTTSException processingFailed(const std::string& message);
  static PocketTTSException contractMismatch(const std::string& message);
  static PocketTTSException nonFiniteOutput(const std::string& message);

  // The message the case was raised with, without the description around it.
  const std::string& message() const { return message_; }

 private:
  PocketTTSException(PocketTTSError code, std::string description, std::string message)
      : PackageError(code, std::move(description)), message_(std::move(message)) {}

  std::string message_;
};

}  // namespace vocalframe::synthesis
