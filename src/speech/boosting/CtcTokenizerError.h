#pragma once
// Why the CTC tokenizer could not be loaded, with the user-facing description of
// each case. Thrown by the tokenizer's load operations. Any thread.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace vocalframe::boosting {

enum class CtcTokenizerError {
  tokenizerNotFound,
  missingFile,
  initializationFailed,
  applicationSupportNotFound
};

class CtcTokenizerException : public std::runtime_error {
 public:
  static CtcTokenizerException tokenizerNotFound(const std::filesystem::path& folder);
  static CtcTokenizerException missingFile(const std::string& fileName, const std::filesystem::path& folder);
  static CtcTokenizerException initializationFailed(const std::string& underlying);
  static CtcTokenizerException applicationSupportNotFound();

  CtcTokenizerError error() const { return error_; }
  // The folder of tokenizerNotFound and missingFile.
  const std::filesystem::path& folder() const { return folder_; }

 private:
  CtcTokenizerException(CtcTokenizerError error, const std::string& description,
                        std::filesystem::path folder = {})
      : std::runtime_error(description), error_(error), folder_(std::move(folder)) {}

  CtcTokenizerError error_;
  std::filesystem::path folder_;
};

// A tokenizer description we cannot read exactly; names the component.
class TokenizerFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vocalframe::boosting
