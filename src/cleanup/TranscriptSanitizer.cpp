#include "cleanup/TranscriptSanitizer.h"

#include <cstdio>
#include <unordered_set>
#include <vector>

#include "cleanup/TextSupport.h"
#include "foundation/Regex.h"

namespace tavrin::cleanup::TranscriptSanitizer {

namespace {

using WordSet = std::unordered_set<std::string_view>;

const WordSet& nonSpeechTags() {
  static const WordSet set{"BLANK_AUDIO", "NO_SPEECH", "INAUDIBLE", "POP", "MUSIC", "APPLAUSE", "LAUGHTER"};
  return set;
}

const WordSet& repeatExemptWords() {
  static const WordSet set{"zero",     "oh",       "one",      "two",     "three",     "four",     "five",
                           "six",      "seven",    "eight",    "nine",    "ten",       "eleven",   "twelve",
                           "thirteen", "fourteen", "fifteen",  "sixteen", "seventeen", "eighteen", "nineteen",
                           "twenty",   "thirty",   "forty",    "fifty",   "sixty",     "seventy",  "eighty",
                           "ninety",   "hundred",  "thousand", "double",  "triple"};
  return set;
}

const WordSet& suspectWords() {
  static const WordSet set{"okay", "ok", "you", "bye", "goodbye", "hey", "hi", "hello", "yeah", "yes", "no",
                           "so",   "oh", "um",  "uh",  "ah",      "the", "a",  "i",     "it",   "is",  "to"};
  return set;
}

const WordSet& suspectPhrases() {
  static const WordSet set{"thank you", "thanks", "bye bye", "see you", "good bye", "okay bye", "alright"};
  return set;
}

const foundation::Regex& tagRegex() {
  static const foundation::Regex regex(R"(\s*\[([A-Z_]+)\]\s*)");
  return regex;
}

const foundation::Regex& parentheticalRegex() {
  static const foundation::Regex regex(R"(\s*\([^)]+\)\s*)");
  return regex;
}

// Replaces the given ordered, non-overlapping ranges by a single space each.
std::string replaceBySpace(std::string_view text, const std::vector<text::ByteRange>& ranges) {
  std::string out;
  size_t copied = 0;
  for (const text::ByteRange& range : ranges) {
    out.append(text.substr(copied, range.begin - copied)).push_back(' ');
    copied = range.end;
  }
  return out.append(text.substr(copied));
}

bool isSingleAlphanumeric(std::string_view core) {
  if (foundation::graphemeCount(core) != 1) return false;
  for (char32_t c : text::scalars(core)) {
    if (!text::isLetterMarkOrNumber(c)) return false;
  }
  return true;
}

bool keepsRepeat(std::string_view piece) {
  std::string core = foundation::lowercased(text::trimPunctuation(piece));
  if (core.empty()) return false;
  return repeatExemptWords().contains(core) || isSingleAlphanumeric(core);
}

std::string formatFloat(const char* format, float value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, static_cast<double>(value));
  return buffer;
}

}  // namespace

std::string sanitize(std::string_view input) {
  std::vector<text::ByteRange> tags;
  for (const foundation::RegexMatch& match : tagRegex().findAll(input)) {
    if (nonSpeechTags().contains(foundation::uppercased(match.text(input, 1)))) {
      tags.push_back(text::ByteRange::of(match.whole().bytes));
    }
  }
  std::string text = replaceBySpace(input, tags);

  // Segments of words only are the recogniser's notes ("(laughs)"); one holding a digit
  // is dictated content, such as the area code in "(555) 123-4567", and stays.
  std::vector<text::ByteRange> parentheticals;
  for (const foundation::RegexMatch& match : parentheticalRegex().findAll(text)) {
    if (text::digitsOf(match.text(text)).empty())
      parentheticals.push_back(text::ByteRange::of(match.whole().bytes));
  }
  text = replaceBySpace(text, parentheticals);

  text = collapseRepeatedWords(text);
  while (text.find("  ") != std::string::npos) text = text::replaceAll(std::move(text), "  ", " ");
  return std::string(foundation::trimmed(text));
}

std::string collapseRepeatedWords(std::string_view text) {
  std::vector<std::string_view> pieces = text::splitDroppingEmpty(text, " ");
  if (pieces.size() < 2) return std::string(text);
  std::vector<std::string> kept{std::string(pieces.front())};
  std::string lastLower = foundation::lowercased(pieces.front());
  for (size_t i = 1; i < pieces.size(); ++i) {
    std::string lower = foundation::lowercased(pieces[i]);
    if (lower != lastLower || keepsRepeat(pieces[i])) {
      kept.emplace_back(pieces[i]);
      lastLower = std::move(lower);
    }
  }
  return text::joined(kept, " ");
}

std::optional<std::string> hallucinationReason(std::string_view text, float peakRMS,
                                               std::optional<float> confidence, double audioDurationSeconds) {
  const size_t pieceCount = text::splitDroppingEmpty(text, " ").size();
  if (pieceCount > 2) return std::nullopt;
  const std::string lower = foundation::lowercased(text);
  const std::string_view normalized = text::trimScalars(text::trimPunctuation(lower), text::isSpaceOrTab);
  const bool suspect =
      (pieceCount == 1 && suspectWords().contains(normalized)) || suspectPhrases().contains(normalized);
  if (!suspect) return std::nullopt;
  std::string reason = "suspected hallucination '";
  reason.append(text).append("': ");
  if (peakRMS < 0.006f) return reason.append("peakRMS=").append(formatFloat("%.4f", peakRMS));
  if (confidence && *confidence < 0.4f && audioDurationSeconds < 1.0) {
    return reason.append("confidence=").append(formatFloat("%.3f", *confidence));
  }
  return std::nullopt;
}

}  // namespace tavrin::cleanup::TranscriptSanitizer
