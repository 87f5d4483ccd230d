#include "cleanup/LanguageRecognizer.h"

// compact_lang_det.h uses FILE without including its header.
#include <cstdio>

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

#include "cleanup/TextSupport.h"

namespace tavrin::cleanup {

namespace {

class Cld2LanguageRecognizer final : public LanguageRecognizer {
 public:
  explicit Cld2LanguageRecognizer(const std::filesystem::path& wordList) {
    std::ifstream in(wordList);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) englishWords_.push_back(foundation::lowercased(line));
    }
    std::sort(englishWords_.begin(), englishWords_.end());
  }

  std::optional<std::string> dominantLanguage(std::string_view input) const override {
    if (!foundation::isValidUtf8(input)) return std::nullopt;
    CLD2::Language top3[3];
    int percents[3];
    double scores[3];
    int textBytes = 0;
    bool reliable = false;
    const CLD2::CLDHints hints{nullptr, "", CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    const CLD2::Language language =
        CLD2::ExtDetectLanguageSummary(input.data(), static_cast<int>(input.size()), true, &hints, 0, top3,
                                       percents, scores, nullptr, &textBytes, &reliable);
    if (language != CLD2::UNKNOWN_LANGUAGE) {
      return std::string(CLD2::LanguageCode(language));
    }
    if (allWordsAreEnglish(input)) return "en";
    return std::nullopt;
  }

 private:
  // Words are the runs of letters and apostrophes; a text without one is undetermined.
  bool allWordsAreEnglish(std::string_view input) const {
    if (englishWords_.empty()) return false;
    bool sawWord = false;
    std::string word;
    auto wordIsEnglish = [&] {
      if (word.empty()) return true;
      sawWord = true;
      const bool known =
          std::binary_search(englishWords_.begin(), englishWords_.end(), foundation::lowercased(word));
      word.clear();
      return known;
    };
    for (size_t i = 0; i < input.size();) {
      const size_t start = i;
      const char32_t c = text::nextScalar(input, i);
      if (text::isLetter(c) || ((c == U'\'' || c == U'\u2019') && !word.empty())) {
        word.append(input.substr(start, i - start));
      } else if (!wordIsEnglish()) {
        return false;
      }
    }
    return wordIsEnglish() && sawWord;
  }

  std::vector<std::string> englishWords_;  // sorted
};

}  // namespace

std::unique_ptr<LanguageRecognizer> makeLanguageRecognizer(const std::filesystem::path& englishWordList) {
  return std::make_unique<Cld2LanguageRecognizer>(englishWordList);
}

const LanguageRecognizer& LanguageRecognizer::standard() {
  static const std::unique_ptr<LanguageRecognizer> recognizer = makeLanguageRecognizer(kEnglishWordList);
  return *recognizer;
}

}  // namespace tavrin::cleanup
