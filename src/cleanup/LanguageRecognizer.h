#pragma once
// Names the dominant language of a short text. Statistical identification (CLD2)
// decides when the text carries enough evidence; a text too short for it counts as
// English only when every word is in the system's English word list. Any thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::cleanup {

class LanguageRecognizer {
 public:
  virtual ~LanguageRecognizer() = default;
  // An ISO 639-1 code such as "en", or nothing when the language cannot be determined.
  virtual std::optional<std::string> dominantLanguage(std::string_view text) const = 0;

  // The recogniser clean-up uses, with the word list below.
  static const LanguageRecognizer& standard();
  static constexpr const char* kEnglishWordList = "/usr/share/dict/american-english";
};

// CLD2 with the English word-list fallback; a missing list leaves short texts undetermined.
std::unique_ptr<LanguageRecognizer> makeLanguageRecognizer(const std::filesystem::path& englishWordList);

}  // namespace tavrin::cleanup
