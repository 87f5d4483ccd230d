#include "cleanup/SpanDetection.h"

#include <algorithm>
#include <cstdint>

#include "foundation/DiagnosticLog.h"
#include "foundation/Regex.h"

namespace tavrin::cleanup::StructuredSpanGuard {

namespace tables {

const WordSet& knownTopLevelDomains() {
  static const WordSet set{"com", "net", "org", "io", "ai", "co", "edu", "gov", "app", "dev"};
  return set;
}
const WordSet& emailStopWords() {
  static const WordSet set{"the",    "a",    "an", "my", "his", "her", "their", "our",  "your", "its",
                           "at",     "to",   "in", "on", "for", "of",  "with",  "from", "by",   "meet",
                           "arrive", "look", "be", "am", "is",  "are", "was",   "were"};
  return set;
}
const WordSet& emailCueWords() {
  static const WordSet set{"email", "mail", "e-mail"};
  return set;
}
const WordSet& currencyWords() {
  static const WordSet set{"dollars", "dollar", "cents", "cent",  "euros",
                           "euro",    "pounds", "pound", "bucks", "buck"};
  return set;
}
const WordSet& timeWords() {
  static const WordSet set{"a.m", "p.m", "am", "pm", "o'clock", "oclock", "midnight", "noon"};
  return set;
}
const WordSet& unitWords() {
  static const WordSet set{"percent", "degrees", "degree", "inches", "feet", "meters", "miles"};
  return set;
}
const WordSet& addressCueWords() {
  static const WordSet set{"address", "located", "location", "house", "building"};
  return set;
}
const WordSet& streetSuffixes() {
  static const WordSet set{"street", "st",      "avenue",    "ave",   "drive", "dr",      "road",   "rd",
                           "lane",   "ln",      "boulevard", "blvd",  "court", "ct",      "circle", "cir",
                           "way",    "parkway", "pkwy",      "place", "pl",    "terrace", "ter"};
  return set;
}
const WordSet& codeCueWords() {
  static const WordSet set{"code", "id", "pin", "account", "ticket", "confirmation", "order", "serial"};
  return set;
}
const WordSet& fillerWords() {
  static const WordSet set{"my",  "the",     "a",       "an",     "this",      "that",  "is",
                           "was", "at",      "to",      "call",   "email",     "phone", "number",
                           "zip", "postal",  "address", "code",   "line",      "cell",  "mobile",
                           "fax", "contact", "reach",   "please", "extension", "ext",   "x",
                           "me",  "it",      "send",    "reply",  "on"};
  return set;
}
const WordSet& phoneCueWords() {
  static const WordSet set{"phone", "number", "cell",  "mobile",  "fax",
                           "line",  "call",   "reach", "contact", "area"};
  return set;
}
const WordSet& postalFillerWords() {
  static const WordSet set{"is", "was", "to", "for", "number"};
  return set;
}
const WordSet& extensionWords() {
  static const WordSet set{"extension", "ext", "x"};
  return set;
}

std::optional<char> spokenDigit(std::string_view word) {
  static constexpr std::pair<std::string_view, char> kDigits[] = {
      {"zero", '0'}, {"oh", '0'},  {"one", '1'},   {"two", '2'},   {"three", '3'}, {"four", '4'},
      {"five", '5'}, {"six", '6'}, {"seven", '7'}, {"eight", '8'}, {"nine", '9'}};
  for (const auto& [name, digit] : kDigits) {
    if (word == name) return digit;
  }
  return std::nullopt;
}

std::optional<int> repeatCount(std::string_view word) {
  if (word == "double") return 2;
  if (word == "triple") return 3;
  return std::nullopt;
}

}  // namespace tables

bool WordToken::isPunctuationOnly() const {
  if (text.empty() || !matchLower.empty()) return false;
  for (char32_t c : text::scalars(text)) {
    if (!text::isPunctuation(c)) return false;
  }
  return true;
}

std::vector<WordToken> tokenize(std::string_view transcript) {
  const std::vector<std::string_view> words = text::splitAtWhiteSpace(transcript);
  std::vector<WordToken> tokens;
  tokens.reserve(words.size());
  for (std::string_view word : words) {
    WordToken token;
    token.text = word;
    token.lower = foundation::lowercased(word);
    token.matchLower = std::string(text::trimPunctuation(token.lower));
    token.range.begin = static_cast<size_t>(word.data() - transcript.data());
    token.range.end = token.range.begin + word.size();
    token.index = tokens.size();
    tokens.push_back(std::move(token));
  }
  return tokens;
}

std::string localPartLetters(std::string_view address) {
  std::vector<std::string_view> pieces = text::splitDroppingEmpty(address, "@");
  std::string_view local = pieces.empty() ? std::string_view() : pieces.front();
  return foundation::lowercased(text::lettersAndDigitsOf(local));
}

bool isAllLetters(std::string_view s) {
  for (char32_t c : text::scalars(s)) {
    if (!text::isLetter(c)) return false;
  }
  return true;
}

void logRejection(SpanKind kind, std::string_view reason, std::string_view raw, std::string_view formatted) {
  foundation::DiagnosticLog::shared()->log("structured", foundation::DiagnosticLog::Level::debug,
                                           "structured.validation_reject",
                                           "Structured span candidate rejected",
                                           {{"kind", std::string(rawValue(kind))},
                                            {"reason", std::string(reason)},
                                            {"raw", std::string(raw)},
                                            {"formatted", std::string(formatted)}});
}

bool validate(const DetectedSpan& span) {
  if (span.sourceDigits) {
    if (text::digitsOf(span.formatted) == *span.sourceDigits) return true;
    logRejection(span.kind, "digit_mismatch", span.rawText, span.formatted);
    return false;
  }
  if (span.kind == SpanKind::email && span.sourceLetters) {
    if (localPartLetters(span.formatted) == foundation::lowercased(*span.sourceLetters)) return true;
    logRejection(span.kind, "letter_mismatch", span.rawText, span.formatted);
    return false;
  }
  return true;
}

DetectedSpan spanOverTokens(SpanKind kind, const std::vector<WordToken>& tokens, size_t first, size_t last,
                            std::string_view transcript) {
  DetectedSpan span;
  span.kind = kind;
  span.range = {tokens[first].range.begin, tokens[last].range.end};
  span.rawText = std::string(transcript.substr(span.range.begin, span.range.size()));
  return span;
}

void blockTokens(BlockedTokens& blocked, size_t first, size_t last) {
  for (size_t i = first; i <= last; ++i) blocked.insert(i);
}

namespace {

bool overlapsClaimed(text::ByteRange range, const ClaimedRanges& claimed) {
  for (const text::ByteRange& other : claimed) {
    if (text::overlaps(range, other)) return true;
  }
  return false;
}

// The engine time a written pattern may use on `text`: ordinary text needs a small share
// of it, and it grows with the text, so crafted text that makes a pattern backtrack costs
// time linear in its length at worst.
std::int32_t searchTimeLimit(const foundation::Utf16Text& text) {
  return static_cast<std::int32_t>(std::min<size_t>(20 + text.units().size() / 256, INT32_MAX));
}

void logTimeLimit(SpanKind kind, size_t textLength) {
  foundation::DiagnosticLog::shared()->log(
      "structured", foundation::DiagnosticLog::Level::warning, "structured.pattern_time_limit",
      "Structured span pattern ran out of time; nothing of this kind is protected",
      {{"kind", std::string(rawValue(kind))}, {"length", std::to_string(textLength)}});
}

// Runs the patterns in order; `build` turns an unclaimed match into a candidate or nothing.
// A pattern that runs out of time makes the whole kind protect nothing: the text stays as
// it is, which is always safe.
// A pattern and a piece of text every match of it holds: where the piece is missing the
// pattern cannot match, and the search is skipped.
struct WrittenPattern {
  const foundation::Regex* regex;
  std::string_view everyMatchHolds;
};

template <typename Build>
std::vector<DetectedSpan> detectWritten(SpanKind kind, std::string_view transcript, ClaimedRanges& claimed,
                                        std::initializer_list<WrittenPattern> patterns, Build build) {
  std::optional<foundation::Utf16Text> utf16;
  const size_t claimedBefore = claimed.size();
  std::vector<DetectedSpan> spans;
  for (const WrittenPattern& pattern : patterns) {
    if (transcript.find(pattern.everyMatchHolds) == std::string_view::npos) continue;
    if (!utf16) utf16.emplace(transcript);
    const std::optional<std::vector<foundation::RegexMatch>> matches =
        pattern.regex->findAllWithin(*utf16, searchTimeLimit(*utf16));
    if (!matches) {
      logTimeLimit(kind, transcript.size());
      claimed.resize(claimedBefore);
      return {};
    }
    for (const foundation::RegexMatch& match : *matches) {
      if (overlapsClaimed(text::ByteRange::of(match.whole().bytes), claimed)) continue;
      std::optional<DetectedSpan> span = build(match);
      if (!span || !validate(*span)) continue;
      claimed.push_back(span->range);
      spans.push_back(std::move(*span));
    }
  }
  return spans;
}

DetectedSpan writtenSpan(SpanKind kind, const foundation::RegexMatch& match, std::string_view transcript) {
  DetectedSpan span;
  span.kind = kind;
  span.range = text::ByteRange::of(match.whole().bytes);
  span.rawText = std::string(match.text(transcript));
  span.formatted = span.rawText;
  return span;
}

}  // namespace

std::optional<int> parseOctet(std::string_view digits) {
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::vector<DetectedSpan> detectWrittenEmails(std::string_view transcript, ClaimedRanges& claimed) {
  static const foundation::Regex email(R"(\b[a-zA-Z0-9._%+\-]+@[a-zA-Z0-9.\-]+\.[a-zA-Z]{2,}\b)");
  return detectWritten(SpanKind::email, transcript, claimed, {{&email, "@"}},
                       [&](const foundation::RegexMatch& match) {
                         DetectedSpan span = writtenSpan(SpanKind::email, match, transcript);
                         span.formatted = foundation::lowercased(span.rawText);
                         span.sourceLetters = localPartLetters(span.rawText);
                         return std::optional(span);
                       });
}

std::vector<DetectedSpan> detectWrittenURLs(std::string_view transcript, ClaimedRanges& claimed) {
  static const foundation::Regex scheme(R"(\bhttps?://[^\s]+)");
  static const foundation::Regex www(R"(\bwww\.[a-zA-Z0-9.\-]+\.[a-zA-Z]{2,}[^\s]*)");
  return detectWritten(SpanKind::url, transcript, claimed, {{&scheme, "://"}, {&www, "www."}},
                       [&](const foundation::RegexMatch& match) {
                         return std::optional(writtenSpan(SpanKind::url, match, transcript));
                       });
}

std::vector<DetectedSpan> detectWrittenIPAddresses(std::string_view transcript, ClaimedRanges& claimed) {
  static const foundation::Regex ip(R"(\b(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})\b)");
  return detectWritten(SpanKind::ip, transcript, claimed, {{&ip, "."}},
                       [&](const foundation::RegexMatch& match) -> std::optional<DetectedSpan> {
                         if (match.groups.size() != 5) return std::nullopt;
                         for (size_t group = 1; group <= 4; ++group) {
                           if (!match.groups[group]) return std::nullopt;
                           std::optional<int> octet = parseOctet(match.text(transcript, group));
                           if (!octet || *octet > 255) return std::nullopt;
                         }
                         DetectedSpan span = writtenSpan(SpanKind::ip, match, transcript);
                         span.sourceDigits = text::digitsOf(span.rawText);
                         return span;
                       });
}

std::vector<DetectedSpan> detectWrittenPhoneNumbers(std::string_view transcript, ClaimedRanges& claimed) {
  static const foundation::Regex international(
      R"((?:^|(?<=\s))\+1[-.\s]?\d{3}[-.]?\d{3}[-.]?\d{4}(?:\s*(?:ext\.?|x)\s*\d{1,6})?\b)");
  static const foundation::Regex areaCode(R"(\(\d{3}\)\s?\d{3}[-.]?\d{4}(?:\s*(?:ext\.?|x)\s*\d{1,6})?\b)");
  static const foundation::Regex tenDigits(R"(\b\d{3}[-.]?\d{3}[-.]?\d{4}(?:\s*(?:ext\.?|x)\s*\d{1,6})?\b)");
  static const foundation::Regex sevenDigits(R"(\b\d{3}[-.]?\d{4}(?:\s*(?:ext\.?|x)\s*\d{1,6})?\b)");
  return detectWritten(SpanKind::phone, transcript, claimed,
                       {{&international, "+1"}, {&areaCode, "("}, {&tenDigits, ""}, {&sevenDigits, ""}},
                       [&](const foundation::RegexMatch& match) -> std::optional<DetectedSpan> {
                         DetectedSpan span = writtenSpan(SpanKind::phone, match, transcript);
                         if (std::count(span.rawText.begin(), span.rawText.end(), '.') >= 3)
                           return std::nullopt;
                         span.sourceDigits = text::digitsOf(span.rawText);
                         return span;
                       });
}

}  // namespace tavrin::cleanup::StructuredSpanGuard
