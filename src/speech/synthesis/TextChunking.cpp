#include "speech/synthesis/TextChunking.h"

#include <unicode/uchar.h>

#include <array>
#include <functional>
#include <unordered_set>

#include "foundation/Regex.h"
#include "foundation/UnicodeText.h"
#include "speech/boosting/TermText.h"
#include "speech/synthesis/PocketTtsConstants.h"

namespace vocalframe::synthesis::PocketTtsSynthesizer {
namespace {

namespace text = boosting::text;
using tavrin::foundation::graphemes;

// Words after which a full stop does not end a sentence.
const std::unordered_set<std::string>& abbreviations() {
  static const std::unordered_set<std::string> words{
      "dr",  "mr",   "mrs",  "ms",   "prof", "sr",     "jr",   "st",  "vs",  "etc", "inc", "ltd",
      "co",  "corp", "dept", "univ", "govt", "approx", "avg",  "est", "gen", "gov", "hon", "sgt",
      "cpl", "pvt",  "capt", "lt",   "col",  "maj",    "cmdr", "adm", "rev", "sen", "rep"};
  return words;
}
// Longer than any abbreviation: a word this long needs no closer look.
constexpr std::size_t kLongestExemptWord = 6;

bool isBlank(char32_t c) { return c == U'\t' || text::isSpaceSeparator(c); }
bool isWhitespaceOrNewline(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_Z_MASK) != 0 || (c >= 0x0A && c <= 0x0D) || c == 0x85;
}

char32_t firstScalar(std::string_view character) {
  return character.empty() ? 0 : text::scalarRanges(character.substr(0, 4)).front().value;
}
bool isLetter(std::string_view character) {
  return (U_GET_GC_MASK(static_cast<UChar32>(firstScalar(character))) & U_GC_L_MASK) != 0;
}
bool isNumber(std::string_view character) {
  return (U_GET_GC_MASK(static_cast<UChar32>(firstScalar(character))) & U_GC_N_MASK) != 0;
}
bool isUppercaseCharacter(std::string_view character) {
  return tavrin::foundation::uppercased(character) == character &&
         tavrin::foundation::lowercased(character) != character;
}

std::string_view trim(std::string_view s, const std::function<bool(char32_t)>& drop) {
  const std::vector<text::Scalar> scalars = text::scalarRanges(s);
  std::size_t first = 0;
  while (first < scalars.size() && drop(scalars[first].value)) ++first;
  std::size_t last = scalars.size();
  while (last > first && drop(scalars[last - 1].value)) --last;
  if (first == last) return {};
  return s.substr(scalars[first].begin, scalars[last - 1].end - scalars[first].begin);
}
std::string_view trimBlanks(std::string_view s) { return trim(s, isBlank); }
std::string_view trimWhitespaceAndNewlines(std::string_view s) { return trim(s, isWhitespaceOrNewline); }

std::vector<std::string_view> wordsOf(std::string_view s) {
  std::vector<std::string_view> words;
  for (std::size_t start = 0; start <= s.size();) {
    const std::size_t end = std::min(s.find(' ', start), s.size());
    if (end > start) words.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::string joined(const std::vector<std::string_view>& words) {
  std::string out;
  for (const std::string_view word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// The word before the full stop at `dot` in a sentence whose first non-blank character
// is at `start`: the last part between spaces before the stop. Only a short word can be
// exempt, so a longer one comes back as a marker that matches nothing.
std::string wordBefore(const std::vector<std::string_view>& characters, std::size_t start, std::size_t dot) {
  std::size_t end = dot;
  while (end > start && characters[end - 1] == " ") --end;
  std::size_t begin = end;
  while (begin > start && characters[begin - 1] != " ") {
    if (end - --begin > kLongestExemptWord) return "\x01";
  }
  std::string word;
  for (std::size_t i = begin; i < end; ++i) word += characters[i];
  return word;
}

bool fullStopEndsSentence(const std::vector<std::string_view>& characters, std::size_t start,
                          std::size_t dot) {
  if (dot + 1 < characters.size() && isNumber(characters[dot + 1])) return false;
  const std::string word = wordBefore(characters, start, dot);
  if (abbreviations().contains(tavrin::foundation::lowercased(word))) return false;
  return !(graphemes(word).size() == 1 && isUppercaseCharacter(word));
}

bool commaEndsClause(const std::vector<std::string_view>& characters, std::size_t comma) {
  if (comma == 0 || comma + 1 >= characters.size()) return true;
  return !(isNumber(characters[comma - 1]) && isNumber(characters[comma + 1]));
}

// Walks the characters and cuts after each one `ends` accepts; parts are trimmed of
// blanks and kept when not empty.
std::vector<std::string> splitWhere(
    std::string_view s,
    const std::function<bool(const std::vector<std::string_view>&, std::size_t, std::size_t)>& ends) {
  const std::vector<std::string_view> characters = graphemes(s);
  std::vector<std::string> parts;
  std::size_t partStart = 0;
  std::size_t startByte = 0;
  const auto flush = [&](std::size_t endByte) {
    const std::string_view part = trimBlanks(s.substr(startByte, endByte - startByte));
    if (!part.empty()) parts.emplace_back(part);
    startByte = endByte;
  };
  for (std::size_t i = 0; i < characters.size(); ++i) {
    if (ends(characters, partStart, i)) {
      flush(static_cast<std::size_t>(characters[i].data() - s.data()) + characters[i].size());
      partStart = i + 1;
    }
  }
  flush(s.size());
  return parts;
}

bool overBudget(std::string_view candidate, const SentencePieceTokenizer& tokenizer, int maxTokens) {
  return tokenCount(candidate, tokenizer) > static_cast<std::size_t>(maxTokens);
}

std::string withSpace(const std::string& current, std::string_view piece) {
  return current.empty() ? std::string(piece) : current + " " + std::string(piece);
}

}  // namespace

std::size_t tokenCount(std::string_view s, const SentencePieceTokenizer& tokenizer) {
  if (s.empty()) return 0;
  return tokenizer.viterbiEncode(SentencePieceTokenizer::normalized(s)).size();
}

std::vector<std::string> splitSentences(std::string_view s) {
  // The sentence's leading blanks are trimmed before its words are looked at; found
  // once per sentence.
  std::size_t sentenceStart = std::string_view::npos;
  std::size_t firstNonBlank = 0;
  return splitWhere(s,
                    [&](const std::vector<std::string_view>& characters, std::size_t start, std::size_t i) {
                      const std::string_view c = characters[i];
                      if (c == "!" || c == "?") return true;
                      if (c != ".") return false;
                      if (start != sentenceStart) {
                        sentenceStart = start;
                        firstNonBlank = start;
                        while (firstNonBlank < i && isBlank(firstScalar(characters[firstNonBlank])))
                          ++firstNonBlank;
                      }
                      return fullStopEndsSentence(characters, std::min(firstNonBlank, i), i);
                    });
}

std::vector<std::string> splitClauses(std::string_view s) {
  return splitWhere(s, [](const std::vector<std::string_view>& characters, std::size_t, std::size_t i) {
    const std::string_view c = characters[i];
    if (c == ";" || c == ":") return true;
    return c == "," && commaEndsClause(characters, i);
  });
}

std::vector<std::string> splitByWords(std::string_view clause, const SentencePieceTokenizer& tokenizer,
                                      int maxTokens) {
  const std::vector<std::string_view> words = wordsOf(clause);
  if (words.size() < 2) return {std::string(clause)};
  std::vector<std::string> pieces;
  std::vector<std::string_view> current;
  for (const std::string_view word : words) {
    std::vector<std::string_view> candidate = current;
    candidate.push_back(word);
    if (!current.empty() && overBudget(joined(candidate), tokenizer, maxTokens)) {
      pieces.push_back(joined(current));
      current = {word};
    } else {
      current = std::move(candidate);
    }
  }
  if (!current.empty()) pieces.push_back(joined(current));
  return pieces;
}

std::vector<std::string> splitLongSentence(std::string_view sentence, const SentencePieceTokenizer& tokenizer,
                                           int maxTokens) {
  std::vector<std::string> pieces;
  std::string current;
  for (const std::string& clause : splitClauses(sentence)) {
    const std::string candidate = withSpace(current, clause);
    if (!overBudget(candidate, tokenizer, maxTokens)) {
      current = candidate;
      continue;
    }
    if (!current.empty()) pieces.push_back(current);
    if (overBudget(clause, tokenizer, maxTokens)) {
      for (std::string& piece : splitByWords(clause, tokenizer, maxTokens))
        pieces.push_back(std::move(piece));
      current.clear();
    } else {
      current = clause;
    }
  }
  if (!current.empty()) pieces.push_back(current);
  if (pieces.empty()) pieces.emplace_back(sentence);
  return pieces;
}

std::vector<std::string> chunkText(std::string_view input, const SentencePieceTokenizer& tokenizer,
                                   int maxTokens) {
  const std::string_view trimmed = trimWhitespaceAndNewlines(input);
  if (!overBudget(trimmed, tokenizer, maxTokens)) return {std::string(trimmed)};
  std::vector<std::string> pieces;
  for (std::string& sentence : splitSentences(trimmed)) {
    if (!overBudget(sentence, tokenizer, maxTokens)) {
      pieces.push_back(std::move(sentence));
    } else {
      for (std::string& piece : splitLongSentence(sentence, tokenizer, maxTokens))
        pieces.push_back(std::move(piece));
    }
  }
  std::vector<std::string> chunks;
  std::string current;
  for (const std::string& piece : pieces) {
    std::string candidate = withSpace(current, piece);
    if (overBudget(candidate, tokenizer, maxTokens)) {
      if (!current.empty()) chunks.push_back(std::move(current));
      current = piece;
    } else {
      current = std::move(candidate);
    }
  }
  if (!current.empty()) chunks.push_back(std::move(current));
  if (chunks.empty()) chunks.emplace_back(trimmed);
  return chunks;
}

PreparedText prepareText(std::string_view chunk) {
  static const tavrin::foundation::Regex kWhitespaceRun("\\s+");
  std::string s = kWhitespaceRun.replaceAll(trimWhitespaceAndNewlines(chunk), " ");
  while (!s.empty() && (s.back() == ',' || s.back() == ';' || s.back() == ':')) s.pop_back();
  s = std::string(trimBlanks(s));
  const std::vector<std::string_view> characters = graphemes(s);
  if (!characters.empty() && isLetter(characters.front())) {
    s = tavrin::foundation::uppercased(characters.front()) + s.substr(characters.front().size());
  }
  if (!s.empty()) {
    const std::string_view last = graphemes(s).back();
    if (last != "." && last != "!" && last != "?") s += '.';
  }
  if (wordsOf(s).size() < static_cast<std::size_t>(PocketTtsConstants::shortTextWordLimit)) {
    return {std::string(8, ' ') + s, PocketTtsConstants::shortTextFramesAfterEos};
  }
  return {s, PocketTtsConstants::longTextFramesAfterEos};
}

}  // namespace vocalframe::synthesis::PocketTtsSynthesizer
