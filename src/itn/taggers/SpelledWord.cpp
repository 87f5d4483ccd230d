#include "itn/taggers/SpelledWord.h"

#include <algorithm>

#include "itn/Text.h"
#include "itn/taggers/Cardinal.h"

namespace tavrin::itn {

std::optional<std::string> tagSpelledWord(std::string_view text) {
  const auto words = splitWords(text);
  if (words.size() >= 2) {
    const auto value = parseCardinal64(words.back());
    const bool lettersBefore = std::all_of(words.begin(), words.end() - 1, [](std::string_view word) {
      return word.size() == 1 && isAsciiLetter(word[0]);
    });
    if (value && lettersBefore) {
      std::string code;
      for (auto word = words.begin(); word != words.end() - 1; ++word) code.append(*word);
      return code + std::to_string(*value);
    }
  }
  if (text.size() > 1 && isAsciiPunctuation(text.back())) {
    if (const auto number = tagCardinal(text.substr(0, text.size() - 1))) return *number + " " + text.back();
  }
  return std::nullopt;
}

}  // namespace tavrin::itn
