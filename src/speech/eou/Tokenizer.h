#pragma once
// Turns the end-of-utterance recogniser's token ids back into text with the model
// folder's "vocab.json" (decimal id → piece; U+2581 marks a word start). It does not
// encode text. Immutable after construction; any thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>

#include "speech/foundation/PackageError.h"

namespace vocalframe::eou {

enum class TokenizerError { notAVocabulary };

class TokenizerException : public foundation::PackageError<TokenizerError> {
 public:
  explicit TokenizerException(const std::filesystem::path& file);
};

class Tokenizer {
 public:
  // Throws boosting::VocabularyFileException when the file cannot be read, the JSON
  // layer's error when it is no JSON, and TokenizerException when its top level is not
  // an object of strings. Keys that are no signed decimal 64-bit integer are skipped;
  // of two keys for one id the later wins.
  explicit Tokenizer(const std::filesystem::path& vocabularyFile);

  // The pieces of the known ids joined, U+2581 turned into spaces, spaces and tabs trimmed
  // at both ends; unknown ids add nothing.
  std::string decode(std::span<const int> ids) const;

  const std::map<int64_t, std::string>& idToToken() const { return idToToken_; }

 private:
  std::map<int64_t, std::string> idToToken_;
};

}  // namespace vocalframe::eou
