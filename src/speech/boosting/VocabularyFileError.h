#pragma once
// Why a vocabulary file could not be read. Thrown by the vocabulary loaders; JSON
// that does not decode is thrown as the JSON layer's own error. Any thread.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace vocalframe::boosting {

enum class VocabularyFileError { unreadable, notUtf8 };

class VocabularyFileException : public std::runtime_error {
 public:
  VocabularyFileException(VocabularyFileError error, const std::filesystem::path& file);
  VocabularyFileError error() const { return error_; }

 private:
  VocabularyFileError error_;
};

// Reads the whole file as UTF-8 text.
std::string readVocabularyFile(const std::filesystem::path& file);

}  // namespace vocalframe::boosting
