#include "cleanup/TranscriptShape.h"

#include <unordered_set>

#include "cleanup/SentenceTokenizer.h"
#include "cleanup/TextSupport.h"

namespace tavrin::cleanup::TranscriptShape {

namespace {

using StringSet = std::unordered_set<std::string>;

const StringSet& questionWords() {
  static const StringSet set{"what",  "what's", "when",  "when's", "where", "where's", "which", "who",
                             "who's", "whom",   "whose", "why",    "why's", "how",     "how's"};
  return set;
}

// Two-word openers: a first word and the second words it opens a question with.
const StringSet& questionOpeners() {
  static const StringSet set = [] {
    struct Row {
      std::string_view first;
      std::initializer_list<std::string_view> seconds;
    };
    const Row rows[] = {
        {"am", {"i"}},
        {"are", {"we", "you", "they", "these", "those", "the"}},
        {"can", {"i", "you", "we", "they", "this", "that", "the"}},
        {"could", {"i", "you", "we", "they", "this", "that", "the"}},
        {"did", {"i", "you", "we", "they", "this", "that", "the"}},
        {"do", {"i", "you", "we", "they", "this", "these", "those"}},
        {"does", {"it", "this", "that", "the"}},
        {"has", {"it", "this", "that", "the"}},
        {"have", {"i", "you", "we", "they"}},
        {"had", {"i", "you", "we", "they"}},
        {"is", {"it", "this", "that", "there", "the"}},
        {"should", {"i", "you", "we", "it", "this", "that", "the"}},
        {"was", {"it", "this", "that", "there", "the"}},
        {"were", {"we", "you", "they", "these", "those", "the"}},
        {"will", {"i", "you", "we", "it", "this", "that", "the"}},
        {"won't", {"i", "you", "we", "it", "this", "that", "the"}},
        {"would", {"i", "you", "we", "it", "this", "that", "the"}},
    };
    StringSet openers;
    for (const auto& [first, seconds] : rows) {
      for (std::string_view second : seconds) openers.insert(std::string(first) + " " + std::string(second));
    }
    return openers;
  }();
  return set;
}

bool isPlainLowercaseWord(std::string_view word) {
  if (word.empty() || word.front() < 'a' || word.front() > 'z') return false;
  for (char c : word) {
    if (!((c >= 'a' && c <= 'z') || c == '\'')) return false;
  }
  return true;
}

bool isTerminalMark(char32_t c) { return c == U'.' || c == U'!' || c == U'?'; }

char32_t lastScalar(std::string_view s) {
  const std::u32string all = text::scalars(s);
  return all.empty() ? 0 : all.back();
}

}  // namespace

bool isQuestion(std::string_view text) {
  std::vector<std::string> tokens;
  for (std::string_view piece : text::splitAtWhiteSpace(text)) {
    std::string token(text::trimPunctuation(foundation::lowercased(piece)));
    if (!token.empty()) tokens.push_back(std::move(token));
  }
  if (tokens.empty()) return false;
  if (questionWords().contains(tokens[0])) {
    return !(tokens[0] == "what" && tokens.size() >= 2 && (tokens[1] == "a" || tokens[1] == "an"));
  }
  return tokens.size() >= 2 && questionOpeners().contains(tokens[0] + " " + tokens[1]);
}

std::string capitalizeFirstWord(std::string_view text) {
  size_t wordStart = 0;
  char32_t previous = 0;
  bool found = false;
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    const char32_t c = text::nextScalar(text, i);
    if (text::isLetter(c)) {
      wordStart = at;
      found = true;
      break;
    }
    previous = c;
  }
  // "2nd floor" stays as it is: letters straight after a digit are not a word start.
  if (!found || (previous != 0 && text::isNumber(previous))) return std::string(text);
  size_t wordEnd = wordStart;
  for (size_t i = wordStart; i < text.size();) {
    const char32_t c = text::nextScalar(text, i);
    if (!text::isLetter(c) && c != U'\'') break;
    wordEnd = i;
  }
  const std::string_view word = text.substr(wordStart, wordEnd - wordStart);
  if (foundation::lowercased(word) != word || !isPlainLowercaseWord(word)) return std::string(text);
  std::string out(text);
  out[wordStart] = static_cast<char>(out[wordStart] - 'a' + 'A');
  return out;
}

std::string capitalizeSentences(std::string_view text) {
  const std::vector<text::ByteRange> sentences = SentenceTokenizer::standard().sentenceRanges(text);
  if (sentences.empty()) return capitalizeFirstWord(text);
  std::string out(text);
  for (auto it = sentences.rbegin(); it != sentences.rend(); ++it) {
    out.replace(it->begin, it->size(),
                capitalizeFirstWord(std::string_view(out).substr(it->begin, it->size())));
  }
  return out;
}

std::string appendTerminalPunctuation(std::string_view text, AppCategory category,
                                      const std::set<AppCategory>& categories) {
  if (!categories.contains(category)) return std::string(text);
  const std::string_view trimmedText = foundation::trimmed(text);
  if (trimmedText.empty()) return std::string(text);
  const char32_t last = lastScalar(trimmedText);
  if (isTerminalMark(last)) return std::string(text);
  const char mark = isQuestion(trimmedText) ? '?' : '.';
  std::string out(text);
  if (last == U',' || last == U':') {
    // "sounds good," ends "sounds good.", not "sounds good,.".
    out[static_cast<size_t>(trimmedText.data() - text.data()) + trimmedText.size() - 1] = mark;
  } else {
    out.push_back(mark);
  }
  return out;
}

std::vector<std::string> paragraphs(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view piece : text::splitDroppingEmpty(text, "\n\n")) {
    std::string_view trimmedPiece = foundation::trimmed(piece);
    if (!trimmedPiece.empty()) out.emplace_back(trimmedPiece);
  }
  return out;
}

bool hasMixedScript(std::string_view text) {
  bool ascii = false;
  bool nonAscii = false;
  for (char32_t c : text::scalars(text)) {
    if (!text::isAlphabetic(c)) continue;
    (c < 0x80 ? ascii : nonAscii) = true;
    if (ascii && nonAscii) return true;
  }
  return false;
}

}  // namespace tavrin::cleanup::TranscriptShape
