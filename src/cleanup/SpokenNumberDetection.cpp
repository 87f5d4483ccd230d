// Reads numbers that matter from word runs ("one nine two dot one six eight dot one dot
// one", "zip code nine four one oh seven", "five five five double two ...") as IPv4
// addresses, postal codes, house numbers, digit sequences and phone numbers.

#include <algorithm>

#include "cleanup/SpanDetection.h"

namespace tavrin::cleanup::StructuredSpanGuard {

namespace {

struct DigitRun {
  size_t first = 0;
  size_t last = 0;
  std::string digits;
};

struct Extension {
  size_t wordIndex = 0;
  size_t last = 0;
  std::string digits;
};

size_t digitCount(std::string_view digits) { return text::scalars(digits).size(); }

std::optional<std::string> digitCharacters(const WordToken& token) {
  if (std::optional<char> digit = tables::spokenDigit(token.matchLower)) return std::string(1, *digit);
  std::string digits = text::digitsOf(token.matchLower);
  if (digits.empty()) return std::nullopt;
  return digits;
}

constexpr size_t kNoLimit = 0;

bool continuesDigitRun(const WordToken& previous) {
  return digitCharacters(previous).has_value() || tables::repeatCount(previous.matchLower).has_value();
}

// Reads digits from `start`; a run of more than `limit` digits (unless kNoLimit) gives nothing.
std::optional<DigitRun> readSpokenDigits(const std::vector<WordToken>& tokens, size_t start,
                                         const BlockedTokens& blocked, size_t limit) {
  if (start >= tokens.size() || blocked.contains(start)) return std::nullopt;
  DigitRun run;
  bool started = false;
  size_t p = start;
  while (p < tokens.size() && !blocked.contains(p)) {
    const WordToken& token = tokens[p];
    if (token.isPunctuationOnly()) {
      if (started) run.last = p;
      ++p;
      continue;
    }
    if (std::optional<int> repeat = tables::repeatCount(token.matchLower)) {
      const size_t next = p + 1;
      if (next >= tokens.size() || blocked.contains(next)) break;
      std::optional<std::string> digit = digitCharacters(tokens[next]);
      if (!digit || digitCount(*digit) != 1) break;
      for (int i = 0; i < *repeat; ++i) run.digits += *digit;
      if (!started) run.first = p;
      started = true;
      run.last = next;
      p = next + 1;
      continue;
    }
    std::optional<std::string> digits = digitCharacters(token);
    if (!digits) break;
    run.digits += *digits;
    if (!started) run.first = p;
    started = true;
    run.last = p;
    if (limit != kNoLimit && digitCount(run.digits) > limit) return std::nullopt;
    ++p;
  }
  if (run.digits.empty()) return std::nullopt;
  return run;
}

bool anyInWindow(const std::vector<WordToken>& tokens, size_t from, size_t to, const WordSet& words) {
  for (size_t q = from; q <= to && q < tokens.size(); ++q) {
    if (words.contains(tokens[q].matchLower)) return true;
  }
  return false;
}

bool hasCueWordBefore(const std::vector<WordToken>& tokens, size_t index, const WordSet& words) {
  if (index == 0) return false;
  return anyInWindow(tokens, index >= 3 ? index - 3 : 0, index - 1, words);
}

bool hasPhoneCueBefore(const std::vector<WordToken>& tokens, size_t index) {
  return hasCueWordBefore(tokens, index, tables::phoneCueWords());
}

bool hasStreetSuffixAfter(const std::vector<WordToken>& tokens, size_t index) {
  if (index + 1 >= tokens.size()) return false;
  return anyInWindow(tokens, index + 1, std::min(index + 3, tokens.size() - 1), tables::streetSuffixes());
}

bool restIsFiller(const std::vector<WordToken>& tokens, size_t first, size_t last,
                  const BlockedTokens& blocked) {
  bool sawFiller = false;
  for (size_t q = 0; q < tokens.size(); ++q) {
    if ((q >= first && q <= last) || blocked.contains(q)) continue;
    if (tables::fillerWords().contains(tokens[q].matchLower)) {
      sawFiller = true;
    } else if (!tokens[q].isPunctuationOnly()) {
      return false;
    }
  }
  return sawFiller;
}

// The number of cue tokens ("zip", "zip code", "postal code") at `index`, or 0.
size_t postalCueLength(const std::vector<WordToken>& tokens, size_t index, const BlockedTokens& blocked) {
  if (index >= tokens.size() || blocked.contains(index)) return 0;
  const bool codeFollows =
      index + 1 < tokens.size() && !blocked.contains(index + 1) && tokens[index + 1].matchLower == "code";
  if (tokens[index].matchLower == "zip") return codeFollows ? 2 : 1;
  if (tokens[index].matchLower == "postal" && codeFollows) return 2;
  return 0;
}

std::optional<Extension> readExtension(const std::vector<WordToken>& tokens, size_t index,
                                       const BlockedTokens& blocked) {
  size_t q = index;
  while (q < tokens.size() && !blocked.contains(q) && tokens[q].isPunctuationOnly()) ++q;
  if (q >= tokens.size() || blocked.contains(q) || !tables::extensionWords().contains(tokens[q].matchLower)) {
    return std::nullopt;
  }
  std::optional<DigitRun> run = readSpokenDigits(tokens, q + 1, blocked, kNoLimit);
  if (!run || run->first != q + 1) return std::nullopt;
  const size_t count = digitCount(run->digits);
  if (count < 1 || count > 6) return std::nullopt;
  return Extension{q, run->last, run->digits};
}

// Validates and, on success, blocks the span's tokens and keeps it.
bool accept(DetectedSpan span, size_t first, size_t last, BlockedTokens& blocked,
            std::vector<DetectedSpan>& spans) {
  if (!validate(span)) return false;
  blockTokens(blocked, first, last);
  spans.push_back(std::move(span));
  return true;
}

// A run written as its plain digits.
void acceptDigits(SpanKind kind, const DigitRun& run, const std::vector<WordToken>& tokens,
                  std::string_view transcript, BlockedTokens& blocked, std::vector<DetectedSpan>& spans) {
  DetectedSpan span = spanOverTokens(kind, tokens, run.first, run.last, transcript);
  span.formatted = run.digits;
  span.sourceDigits = run.digits;
  accept(std::move(span), run.first, run.last, blocked, spans);
}

// Walks the transcript run by run; `consider` decides on each run and returns where to go on.
template <typename Consider>
void forEachDigitRun(const std::vector<WordToken>& tokens, const BlockedTokens& blocked, Consider consider) {
  size_t j = 0;
  while (j < tokens.size()) {
    std::optional<DigitRun> run;
    if (!blocked.contains(j)) run = readSpokenDigits(tokens, j, blocked, kNoLimit);
    j = run ? consider(*run) : j + 1;
  }
}

}  // namespace

std::string formatPhoneDigits(std::string_view digits) {
  const std::u32string d = text::scalars(digits);
  auto part = [&d](size_t from, size_t count) {
    std::string out;
    for (char32_t c : d.substr(from, count)) text::appendScalar(out, c);
    return out;
  };
  if (d.size() == 11 && d[0] == U'1') return "+1 " + part(1, 3) + "-" + part(4, 3) + "-" + part(7, 4);
  if (d.size() == 10) return part(0, 3) + "-" + part(3, 3) + "-" + part(6, 4);
  if (d.size() == 7) return part(0, 3) + "-" + part(3, 4);
  return std::string(digits);
}

bool isWrittenDomain(std::string_view candidate) {
  if (candidate.empty() || candidate.find_first_of("@/") != std::string_view::npos) return false;
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    size_t dot = candidate.find('.', start);
    pieces.push_back(
        candidate.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (pieces.size() < 2) return false;
  std::string_view tld = pieces.back();
  if (foundation::graphemeCount(tld) < 2 || !isAllLetters(tld) ||
      !tables::knownTopLevelDomains().contains(tld)) {
    return false;
  }
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    std::string_view label = pieces[i];
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    for (char32_t c : text::scalars(label)) {
      if (!text::isLetter(c) && !text::isNumber(c) && c != U'-') return false;
    }
  }
  return true;
}

std::vector<DetectedSpan> detectSpokenIPAddresses(const std::vector<WordToken>& tokens,
                                                  std::string_view transcript, BlockedTokens& blocked) {
  std::vector<DetectedSpan> spans;
  size_t e = 0;
  while (e < tokens.size()) {
    // An address never starts inside a longer digit run: "two five six dot one ..." must
    // not become 56.1... with the "two" left behind.
    if (blocked.contains(e) || (e > 0 && continuesDigitRun(tokens[e - 1]))) {
      ++e;
      continue;
    }
    std::vector<DigitRun> octets;
    size_t position = e;
    while (octets.size() < 4) {
      if (!octets.empty()) {
        if (position >= tokens.size() || blocked.contains(position) || tokens[position].matchLower != "dot")
          break;
        ++position;
      }
      std::optional<DigitRun> run = readSpokenDigits(tokens, position, blocked, 3);
      if (!run) break;
      std::optional<int> value = parseOctet(run->digits);
      if (!value || *value > 255) break;
      position = run->last + 1;
      octets.push_back(std::move(*run));
    }
    if (octets.size() == 4) {
      DetectedSpan span =
          spanOverTokens(SpanKind::ip, tokens, octets.front().first, octets.back().last, transcript);
      span.formatted =
          octets[0].digits + "." + octets[1].digits + "." + octets[2].digits + "." + octets[3].digits;
      span.sourceDigits = octets[0].digits + octets[1].digits + octets[2].digits + octets[3].digits;
      if (accept(std::move(span), octets.front().first, octets.back().last, blocked, spans)) {
        e = octets.back().last + 1;
        continue;
      }
    }
    ++e;
  }
  return spans;
}

std::vector<DetectedSpan> detectSpokenPostalCodes(const std::vector<WordToken>& tokens,
                                                  std::string_view transcript, BlockedTokens& blocked) {
  std::vector<DetectedSpan> spans;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const size_t cue = postalCueLength(tokens, i, blocked);
    if (cue == 0) continue;
    size_t q = i + cue;
    while (q < tokens.size() && !blocked.contains(q) &&
           tables::postalFillerWords().contains(tokens[q].matchLower))
      ++q;
    std::optional<DigitRun> run = readSpokenDigits(tokens, q, blocked, kNoLimit);
    if (!run) continue;
    const size_t count = digitCount(run->digits);
    if (count != 5 && count != 9) continue;
    DetectedSpan span = spanOverTokens(SpanKind::postalCode, tokens, run->first, run->last, transcript);
    span.formatted = count == 5 ? run->digits : run->digits.substr(0, 5) + "-" + run->digits.substr(5);
    span.sourceDigits = run->digits;
    accept(std::move(span), run->first, run->last, blocked, spans);
  }
  return spans;
}

std::vector<DetectedSpan> detectAddressNumbers(const std::vector<WordToken>& tokens,
                                               std::string_view transcript, BlockedTokens& blocked) {
  std::vector<DetectedSpan> spans;
  forEachDigitRun(tokens, blocked, [&](const DigitRun& run) {
    const size_t count = digitCount(run.digits);
    const bool cued = hasCueWordBefore(tokens, run.first, tables::addressCueWords()) ||
                      hasStreetSuffixAfter(tokens, run.last);
    if (count >= 2 && count <= 6 && cued) {
      acceptDigits(SpanKind::addressNumber, run, tokens, transcript, blocked, spans);
    }
    return run.last + 1;
  });
  return spans;
}

std::vector<DetectedSpan> detectDigitSequences(const std::vector<WordToken>& tokens,
                                               std::string_view transcript, BlockedTokens& blocked) {
  std::vector<DetectedSpan> spans;
  forEachDigitRun(tokens, blocked, [&](const DigitRun& run) {
    const bool codeCue = hasCueWordBefore(tokens, run.first, tables::codeCueWords());
    const bool filler = restIsFiller(tokens, run.first, run.last, blocked);
    const bool phoneCue = hasPhoneCueBefore(tokens, run.first);
    const size_t cueAt = run.first >= 2 ? run.first - 2 : 0;
    const bool postalCue = postalCueLength(tokens, cueAt, blocked) > 0;
    const bool address = hasCueWordBefore(tokens, run.first, tables::addressCueWords()) ||
                         hasStreetSuffixAfter(tokens, run.last);
    if ((codeCue || filler) && !phoneCue && !postalCue && !address) {
      acceptDigits(SpanKind::digitSequence, run, tokens, transcript, blocked, spans);
    }
    return run.last + 1;
  });
  return spans;
}

std::vector<DetectedSpan> detectSpokenPhoneNumbers(const std::vector<WordToken>& tokens,
                                                   std::string_view transcript, BlockedTokens& blocked) {
  std::vector<DetectedSpan> spans;
  forEachDigitRun(tokens, blocked, [&](const DigitRun& run) -> size_t {
    const size_t next = run.last + 1;
    if (run.first > 0 && tables::currencyWords().contains(tokens[run.first - 1].matchLower)) return next;
    if (next < tokens.size()) {
      const std::string& after = tokens[next].matchLower;
      if (tables::currencyWords().contains(after) || tables::timeWords().contains(after) ||
          tables::unitWords().contains(after)) {
        return next;
      }
    }
    const size_t count = digitCount(run.digits);
    const bool phoneLength = count == 7 || count == 8 || count == 10 || count == 11;
    if (!phoneLength && !(count >= 7 && hasPhoneCueBefore(tokens, run.first))) return next;

    size_t first = run.first;
    if (first >= 2 && tokens[first - 2].matchLower == "area" && tokens[first - 1].matchLower == "code")
      first -= 2;
    size_t last = run.last;
    std::string formatted = formatPhoneDigits(run.digits);
    std::string sourceDigits = run.digits;
    if (std::optional<Extension> extension = readExtension(tokens, next, blocked)) {
      formatted += " ext. " + extension->digits;
      sourceDigits += extension->digits;
      last = extension->last;
    }
    DetectedSpan span = spanOverTokens(SpanKind::phone, tokens, first, last, transcript);
    span.formatted = std::move(formatted);
    span.sourceDigits = std::move(sourceDigits);
    return accept(std::move(span), first, last, blocked, spans) ? last + 1 : next;
  });
  return spans;
}

}  // namespace tavrin::cleanup::StructuredSpanGuard
