#pragma once
// Reads the non-model data of the synthesis repository: its SentencePiece tokenizer
// ("tokenizer.model") and its stock voices (voice files in "voices", each checked by
// its size before it is read). Stateless; any thread.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "speech/foundation/PackageError.h"
#include "speech/synthesis/PocketTtsVoiceData.h"
#include "speech/synthesis/SentencePieceTokenizer.h"

namespace vocalframe::synthesis {

struct PocketTtsConstantsBundle {
  std::shared_ptr<const SentencePieceTokenizer> tokenizer;
};

namespace PocketTtsConstantsLoader {

enum class LoadErrorCase { fileNotFound, tokenizerLoadFailed };

class LoadError : public foundation::PackageError<LoadErrorCase> {
 public:
  static LoadError fileNotFound(const std::string& label);
  static LoadError tokenizerLoadFailed(const std::string& description);

  // The file label (or the invalid-name message, or the tokenizer's description).
  const std::string& label() const { return label_; }

 private:
  LoadError(LoadErrorCase code, std::string description, std::string label);

  std::string label_;
};

// The tokenizer of `repository`. Throws LoadError, and the file system's error when
// the file exists but cannot be read.
PocketTtsConstantsBundle load(const std::filesystem::path& repository);
// The stock voice of that name (letters, marks and digits only; the rest is dropped):
// "voices/<name>.bin". Throws LoadError fileNotFound, and the voice file reader's errors.
PocketTtsVoiceData loadVoice(std::string_view voice, const std::filesystem::path& repository);

}  // namespace PocketTtsConstantsLoader
}  // namespace vocalframe::synthesis
