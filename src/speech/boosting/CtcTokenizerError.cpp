#include "speech/boosting/CtcTokenizerError.h"

namespace vocalframe::boosting {

CtcTokenizerException CtcTokenizerException::tokenizerNotFound(const std::filesystem::path& folder) {
  return {CtcTokenizerError::tokenizerNotFound, "tokenizer.json not found at " + folder.string(), folder};
}

CtcTokenizerException CtcTokenizerException::missingFile(const std::string& fileName,
                                                         const std::filesystem::path& folder) {
  return {CtcTokenizerError::missingFile, "Missing required file '" + fileName + "' in " + folder.string(),
          folder};
}

CtcTokenizerException CtcTokenizerException::initializationFailed(const std::string& underlying) {
  return {CtcTokenizerError::initializationFailed, "Failed to initialize the CTC tokenizer: " + underlying};
}

CtcTokenizerException CtcTokenizerException::applicationSupportNotFound() {
  return {CtcTokenizerError::applicationSupportNotFound, "Application Support directory not found"};
}

}  // namespace vocalframe::boosting
