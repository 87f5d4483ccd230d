#include "itn/taggers/SpelledCode.h"

#include <algorithm>
#include <vector>

#include "itn/Text.h"
#include "itn/taggers/Cardinal.h"
#include "itn/taggers/Telephone.h"

namespace tavrin::itn {
namespace {

// One ASCII letter; "o" is always the digit zero.
bool isSingleLetter(std::string_view lowerWord) {
  return lowerWord.size() == 1 && isAsciiLetter(lowerWord[0]) && lowerWord != "o";
}

bool isNumberWord(std::string_view lowerWord) {
  return spokenDigit(lowerWord) || isTeenWord(lowerWord) || isTensWord(lowerWord);
}

bool hasLetterBesideNumber(const std::vector<std::string>& words) {
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if ((isSingleLetter(words[i]) && isNumberWord(words[i + 1])) ||
        (isNumberWord(words[i]) && isSingleLetter(words[i + 1]))) {
      return true;
    }
  }
  return false;
}

class CodeWriter {
 public:
  explicit CodeWriter(bool codeMode) : codeMode_(codeMode) {}

  void addLetter(std::string_view letter) { letters_ += letter; }

  // Writes the pending letter group; spaced as a word outside code mode unless a number came just before.
  void flushLetters(bool spaced) {
    if (letters_.empty()) return;
    const bool addSpaces = spaced && !codeMode_ && !lastWasNumber_;
    if (addSpaces) separate();
    if (isProductAcronym(letters_)) {
      std::transform(letters_.begin(), letters_.end(), letters_.begin(),
                     [](char c) { return static_cast<char>(c - 'a' + 'A'); });
    }
    out_ += letters_;
    if (addSpaces && letters_ != "x") out_.push_back(' ');
    letters_.clear();
    lastWasNumber_ = false;
  }

  void addNumber(const std::string& digits) {
    out_ += digits;
    lastWasNumber_ = true;
  }

  void addWord(std::string_view word) {
    separate();
    out_ += word;
    lastWasNumber_ = false;
  }

  const std::string& text() const { return out_; }

 private:
  void separate() {
    if (!out_.empty() && out_.back() != ' ') out_.push_back(' ');
  }

  bool codeMode_;
  bool lastWasNumber_ = false;
  std::string letters_;
  std::string out_;
};

// A tens or teen word with the word after it read as one number ("twenty twenty", "ten eighty").
std::optional<Int128> readNumberPair(std::string_view first, std::string_view second) {
  const auto head = parseCardinalWords(first);
  const auto tail = parseCardinalWords(second);
  if (!head || !tail) return std::nullopt;
  if (isTensWord(first) && isTensWord(second)) return *head / 10 * 1000 + *tail;
  if (isTeenWord(first) && isTensWord(second)) return *head * 100 + *tail;
  if (isTensWord(first)) {
    const auto joined = parseCardinalWords(std::string(first) + " " + std::string(second));
    if (joined && *joined > *head) return joined;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> tagSpelledCode(std::string_view typed) {
  const auto typedWords = splitWords(typed);
  std::vector<std::string> words;
  for (const auto word : typedWords) words.push_back(lowercased(word));
  if (words.size() < 2 || !hasLetterBesideNumber(words)) return std::nullopt;
  const bool codeMode =
      spokenDigit(words[0]) && std::all_of(words.begin(), words.end(), [](const std::string& word) {
        return isSingleLetter(word) || isNumberWord(word);
      });
  CodeWriter writer(codeMode);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (isSingleLetter(words[i])) {
      writer.addLetter(words[i]);
      continue;
    }
    writer.flushLetters(true);
    if (i + 1 < words.size()) {
      if (const auto pair = readNumberPair(words[i], words[i + 1])) {
        writer.addNumber(toDecimal(*pair));
        ++i;
        continue;
      }
    }
    const auto value = parseCardinalWords(words[i]);
    if (const auto digit = spokenDigit(words[i])) {
      writer.addNumber(std::string(1, *digit));
    } else if (value && *value >= 10 && *value <= 99) {
      writer.addNumber(toDecimal(*value));
    } else {
      writer.addWord(typedWords[i]);
    }
  }
  writer.flushLetters(false);
  if (writer.text().empty() || writer.text() == typed) return std::nullopt;
  return writer.text();
}

}  // namespace tavrin::itn
