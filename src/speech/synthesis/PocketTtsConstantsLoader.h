#pragma once
// Reads the non-model data of the synthesis repository's "constants_bin" folder: the
// start latent, the text embedding table, the tokenizer and the stock voice prompts,
// each checked for its value count before use. Stateless; any thread.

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
  std::vector<float> bosEmbedding;    // 32 values
  std::vector<float> textEmbedTable;  // 4001 rows of 1024
  std::shared_ptr<const SentencePieceTokenizer> tokenizer;
};

namespace PocketTtsConstantsLoader {

enum class LoadErrorCase { fileNotFound, invalidSize, tokenizerLoadFailed };

class LoadError : public foundation::PackageError<LoadErrorCase> {
 public:
  static LoadError fileNotFound(const std::string& label);
  static LoadError invalidSize(const std::string& label, std::size_t expected, std::size_t actual);
  static LoadError tokenizerLoadFailed(const std::string& description);

  // The file label (or the invalid-name message, or the tokenizer's description).
  const std::string& label() const { return label_; }
  // Value counts of 32-bit floats, for invalidSize.
  std::size_t expected() const { return expected_; }
  std::size_t actual() const { return actual_; }

 private:
  LoadError(LoadErrorCase code, std::string description, std::string label, std::size_t expected = 0,
            std::size_t actual = 0);

  std::string label_;
  std::size_t expected_;
  std::size_t actual_;
};

// The three constants files of `repository`/constants_bin. Throws LoadError, and the
// file system's error when a file exists but cannot be read.
PocketTtsConstantsBundle load(const std::filesystem::path& repository);
// The stock voice of that name (letters, marks and digits only; the rest is dropped).
PocketTtsVoiceData loadVoice(std::string_view voice, const std::filesystem::path& repository);

}  // namespace PocketTtsConstantsLoader
}  // namespace vocalframe::synthesis
