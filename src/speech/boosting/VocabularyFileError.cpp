#include "speech/boosting/VocabularyFileError.h"

#include <fstream>
#include <sstream>

#include "foundation/Utf16Text.h"

namespace vocalframe::boosting {
namespace {

std::string describe(VocabularyFileError error, const std::filesystem::path& file) {
  switch (error) {
    case VocabularyFileError::unreadable:
      return "The file could not be read: " + file.string();
    case VocabularyFileError::notUtf8:
      return "The file is not UTF-8 text: " + file.string();
  }
  return {};
}

}  // namespace

VocabularyFileException::VocabularyFileException(VocabularyFileError error, const std::filesystem::path& file)
    : std::runtime_error(describe(error, file)), error_(error) {}

std::string readVocabularyFile(const std::filesystem::path& file) {
  std::error_code ignored;
  std::ifstream in(file, std::ios::binary);
  if (!in || !std::filesystem::is_regular_file(file, ignored))
    throw VocabularyFileException(VocabularyFileError::unreadable, file);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw VocabularyFileException(VocabularyFileError::unreadable, file);
  std::string bytes = std::move(text).str();
  if (!tavrin::foundation::isValidUtf8(bytes))
    throw VocabularyFileException(VocabularyFileError::notUtf8, file);
  return bytes;
}

}  // namespace vocalframe::boosting
