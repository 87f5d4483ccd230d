// Measures of one paragraph and the recognition of paragraphs that must stay apart.

#include <algorithm>
#include <cassert>
#include <unordered_set>

#include "cleanup/DeterministicParagraphSmoother.h"
#include "cleanup/LinkDetector.h"
#include "cleanup/SentenceTokenizer.h"
#include "cleanup/TextSupport.h"
#include "foundation/Regex.h"

namespace tavrin::cleanup::DeterministicParagraphSmoother {

namespace {

using WordSet = std::unordered_set<std::string_view>;

const WordSet& continuationWords() {
  static const WordSet set{"so",      "and",    "but",   "also", "then",      "well",   "now",
                           "because", "anyway", "still", "plus", "meanwhile", "though", "however"};
  return set;
}
const WordSet& signOffPhrases() {
  static const WordSet set{"thanks", "thank you", "best",      "best regards", "kind regards", "regards",
                           "cheers", "peace out", "talk soon", "see you",      "bye"};
  return set;
}
const WordSet& greetingWords() {
  static const WordSet set{"hi", "hello", "hey", "dear"};
  return set;
}
const WordSet& paragraphCommandPhrases() {
  static const WordSet set{"new paragraph", "next paragraph", "paragraph break"};
  return set;
}
const WordSet& hesitationWords() {
  static const WordSet set{"uh", "um", "erm", "ah", "mm", "hmm"};
  return set;
}

bool isQuoteCharacter(char32_t c) {
  return c == U'"' || c == U'\'' || c == U'\u201C' || c == U'\u201D' || c == U'\u2018' || c == U'\u2019';
}

bool isPunctuationOrWhitespace(char32_t c) { return text::isPunctuation(c) || foundation::isWhitespace(c); }

// The words of the text joined by single spaces, trimmed and lower-cased.
std::string normalizedTextOf(std::string_view text) {
  const std::string normalized = normalizeLineBreaks(text);
  std::vector<std::string> words;
  for (std::string_view word : text::splitAtWhiteSpace(normalized)) words.emplace_back(word);
  return foundation::lowercased(foundation::trimmed(text::joined(words, " ")));
}

const foundation::Regex& listItemPattern() {
  static const foundation::Regex listItem(R"(^(?:\s*(?:[-*•]|\d+[.)]|\[[ xX]\]))\s+)");
  return listItem;
}

bool isSignOffPhrase(std::string_view normalized) {
  return signOffPhrases().contains(text::trimScalars(normalized, isPunctuationOrWhitespace));
}

}  // namespace

bool isContinuationWord(std::string_view lowercasedWord) {
  return continuationWords().contains(lowercasedWord);
}

std::string normalizeLineBreaks(std::string_view text) {
  return text::replaceAll(text::replaceAll(std::string(text), "\r\n", "\n"), "\r", "\n");
}

std::vector<std::string> splitParagraphs(std::string_view text) {
  const std::string normalized = normalizeLineBreaks(text);
  std::vector<std::string> paragraphs;
  for (std::string_view piece : text::splitDroppingEmpty(normalized, "\n\n")) {
    const std::string_view trimmedPiece = foundation::trimmed(piece);
    if (!trimmedPiece.empty()) paragraphs.emplace_back(trimmedPiece);
  }
  return paragraphs;
}

int64_t wordCount(std::string_view text) {
  return static_cast<int64_t>(text::splitAtWhiteSpace(text).size());
}

std::vector<std::string> normalizedWords(std::string_view text) {
  std::vector<std::string> words;
  for (std::string_view word : text::splitAtWhiteSpace(text)) {
    const std::string_view core = text::trimPunctuation(word);
    if (!core.empty()) words.push_back(foundation::lowercased(core));
  }
  return words;
}

std::vector<std::string> contentWords(std::string_view text) {
  std::vector<std::string> words = normalizedWords(text);
  std::erase_if(words, [](const std::string& word) { return hesitationWords().contains(word); });
  return words;
}

std::vector<std::string> anchorWords(const std::vector<std::string>& words) {
  std::vector<std::string> anchors;
  for (const std::string& word : words) {
    std::string anchor = foundation::lowercased(text::trimPunctuation(word));
    if (!anchor.empty() && !hesitationWords().contains(anchor)) anchors.push_back(std::move(anchor));
  }
  return anchors;
}

std::vector<std::string> splitSentences(std::string_view text) {
  const std::string_view trimmedText = foundation::trimmed(text);
  if (trimmedText.empty()) return {};
  std::vector<std::string> sentences;
  for (const text::ByteRange& range : SentenceTokenizer::standard().sentenceRanges(text)) {
    const std::string_view sentence = foundation::trimmed(text.substr(range.begin, range.size()));
    if (!sentence.empty()) sentences.emplace_back(sentence);
  }
  if (sentences.empty()) sentences.emplace_back(trimmedText);
  return sentences;
}

std::optional<char32_t> lastNonWhitespaceScalar(std::string_view text) {
  const std::u32string all = text::scalars(text);
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (!foundation::isWhitespace(*it)) return *it;
  }
  return std::nullopt;
}

bool containsStructuredContent(std::string_view text) {
  static const foundation::Regex email(R"([A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,})", {.caseInsensitive = true});
  static const foundation::Regex codeToken(R"(\b[A-Z0-9]{4,}(?:[-_][A-Z0-9]{2,})+\b)",
                                           {.caseInsensitive = true});
  // Each pattern needs a character the text may lack; short paragraphs mostly lack them.
  return (text.find('@') != std::string_view::npos && email.contains(text)) ||
         (text.find_first_of("-_") != std::string_view::npos && codeToken.contains(text)) ||
         LinkDetector::standard().containsLinkOrPhoneNumber(text);
}

std::optional<ProtectedParagraphKind> detectMultiLineSignOff(std::string_view trimmed, int64_t words) {
  const std::string normalized = normalizeLineBreaks(trimmed);
  std::vector<std::string_view> lines;
  for (std::string_view line : text::splitDroppingEmpty(normalized, "\n")) {
    const std::string_view trimmedLine = foundation::trimmed(line);
    if (!trimmedLine.empty()) lines.push_back(trimmedLine);
  }
  if (lines.size() < 2 || lines.size() > 3 || words > 8) return std::nullopt;
  if (!isSignOffPhrase(normalizedTextOf(lines.front()))) return std::nullopt;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> lineWords = normalizedWords(lines[i]);
    if (lineWords.empty() || lineWords.size() > 4 || continuationWords().contains(lineWords.front())) {
      return std::nullopt;
    }
  }
  return ProtectedParagraphKind::emailSignOff;
}

std::optional<ProtectedParagraphKind> classifyProtectedKind(std::string_view trimmed, int64_t words) {
  const std::string normalized = normalizedTextOf(trimmed);
  if (normalized.empty()) return std::nullopt;
  if (paragraphCommandPhrases().contains(normalized)) return ProtectedParagraphKind::explicitParagraphCommand;
  if (listItemPattern().contains(trimmed)) return ProtectedParagraphKind::listItem;
  const std::vector<std::string> firstWords = normalizedWords(trimmed);
  if (words <= 8 && !firstWords.empty() && greetingWords().contains(firstWords.front())) {
    return ProtectedParagraphKind::emailGreeting;
  }
  if ((words < 5 || foundation::graphemeCount(trimmed) <= 32) && isSignOffPhrase(normalized)) {
    return ProtectedParagraphKind::emailSignOff;
  }
  if (auto signOff = detectMultiLineSignOff(trimmed, words)) return signOff;
  if (words > 12) return std::nullopt;
  if (containsStructuredContent(trimmed)) return ProtectedParagraphKind::structuredContent;
  const std::u32string all = text::scalars(trimmed);
  if (!all.empty() && isQuoteCharacter(all.front()) && isQuoteCharacter(all.back())) {
    return ProtectedParagraphKind::quotedLine;
  }
  return std::nullopt;
}

namespace {

// The start of `trimmed` that decides whether the list-item pattern finds a match: its
// leading white space and digits, then the few characters a marker and the space after
// it can take.
std::string_view listMarkerStretch(std::string_view trimmed) {
  size_t end = 0;
  for (size_t next = 0; end < trimmed.size(); end = next) {
    const char32_t c = text::nextScalar(trimmed, next);
    if (!foundation::isWhitespace(c) && !text::isNumber(c)) break;
  }
  for (int extra = 0; extra < 4 && end < trimmed.size(); ++extra) text::nextScalar(trimmed, end);
  return trimmed.substr(0, end);
}

// Whether the text has at most `limit` user-perceived characters, reading only a short
// start of a long text when that is enough to tell.
bool hasAtMostGraphemes(std::string_view text, size_t limit) {
  size_t cut = std::min(text.size(), size_t{256});
  while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // A character boundary inside the start is one in the whole text too.
  if (cut < text.size() && foundation::graphemeCount(text.substr(0, cut)) > limit) return false;
  return foundation::graphemeCount(text) <= limit;
}

}  // namespace

std::optional<ProtectedParagraphKind> protectedKindOfLongParagraph(std::string_view trimmed,
                                                                   [[maybe_unused]] int64_t words) {
  assert(words > 12);
  // Commands, greetings and multi-line sign-offs are a few words long, and structured
  // content and quoted lines count only up to twelve words.
  if (listItemPattern().contains(listMarkerStretch(trimmed))) return ProtectedParagraphKind::listItem;
  if (hasAtMostGraphemes(trimmed, 32) && isSignOffPhrase(normalizedTextOf(trimmed)))
    return ProtectedParagraphKind::emailSignOff;
  return std::nullopt;
}

ParagraphInfo analyzeParagraph(std::string_view paragraph) {
  ParagraphInfo info;
  info.text = std::string(paragraph);
  info.trimmed = std::string(foundation::trimmed(paragraph));
  info.wordCount = wordCount(info.trimmed);
  const std::vector<std::string> words = normalizedWords(info.trimmed);
  if (!words.empty()) info.firstWordLowercased = words.front();
  const std::u32string all = text::scalars(info.trimmed);
  info.startsLowercase = !all.empty() && text::isLowercaseLetter(all.front());
  if (std::optional<char32_t> last = lastNonWhitespaceScalar(info.trimmed)) {
    info.hasStrongTerminalPunctuation = *last == U'.' || *last == U'!' || *last == U'?';
    info.endsWithContinuationPunctuation = *last == U',' || *last == U':' || *last == U';' ||
                                           *last == U'\u2026' || *last == U'\u2014' || *last == U'-';
  }
  info.characterCount = static_cast<int64_t>(foundation::graphemeCount(info.trimmed));
  info.sentenceCount = static_cast<int64_t>(splitSentences(info.trimmed).size());
  info.normalizedText = normalizedTextOf(info.trimmed);
  info.protectedKind = classifyProtectedKind(info.trimmed, info.wordCount);
  return info;
}

}  // namespace tavrin::cleanup::DeterministicParagraphSmoother
