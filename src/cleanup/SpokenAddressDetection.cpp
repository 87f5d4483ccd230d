// Reads e-mail and web addresses that the recogniser wrote as words ("sky dot blue at
// example dot io", "w w w dot example dot dev") and writes them as addresses.

#include "cleanup/SpanDetection.h"

namespace tavrin::cleanup::StructuredSpanGuard {

namespace {

struct LocalPart {
  size_t start = 0;
  std::string text;
  std::string sourceLetters;
};

struct DomainEnd {
  size_t index = 0;
  std::string word;
};

struct UrlTail {
  size_t last = 0;
  std::string address;
};

std::optional<std::string_view> separatorSymbol(std::string_view word) {
  if (word == "underscore") return "_";
  if (word == "dash" || word == "hyphen") return "-";
  if (word == "dot") return ".";
  return std::nullopt;
}

bool isSeparator(const WordToken& token) { return separatorSymbol(token.matchLower).has_value(); }

bool isSpelledLetter(std::string_view word) {
  return !word.empty() && foundation::graphemeCount(word) == 1 && isAllLetters(word);
}

LocalPart readLocalPartBackward(const std::vector<WordToken>& tokens, size_t atIndex,
                                const BlockedTokens& blocked) {
  LocalPart part;
  part.start = atIndex;
  bool afterSpelledLetter = false;
  for (size_t p = atIndex - 1;; --p) {
    const WordToken& token = tokens[p];
    const std::string& word = token.matchLower;
    if (blocked.contains(p) || word.empty()) {
      part.start = p + 1;
      return part;
    }
    if (std::optional<std::string_view> symbol = separatorSymbol(word)) {
      if (part.text.empty()) {
        part.start = p + 1;
        return part;
      }
      part.text.insert(0, *symbol);
    } else if (isSpelledLetter(word)) {
      part.text.insert(0, word);
      part.sourceLetters.insert(0, word);
      afterSpelledLetter = true;
    } else {
      if (tables::emailStopWords().contains(word) || afterSpelledLetter) {
        part.start = p + 1;
        return part;
      }
      part.text.insert(0, word);
      part.sourceLetters.insert(0, text::lettersAndDigitsOf(word));
      if (p == 0 || !isSeparator(tokens[p - 1])) {
        part.start = p;
        return part;
      }
      afterSpelledLetter = false;
    }
    if (p == 0) {
      part.start = 0;
      return part;
    }
  }
}

std::optional<std::string> writtenDomainAfter(const std::vector<WordToken>& tokens, size_t atIndex,
                                              const BlockedTokens& blocked) {
  const size_t next = atIndex + 1;
  if (next >= tokens.size() || blocked.contains(next) || !isWrittenDomain(tokens[next].matchLower)) {
    return std::nullopt;
  }
  return tokens[next].matchLower;
}

std::optional<DomainEnd> findSpokenDomainEnd(const std::vector<WordToken>& tokens, size_t atIndex,
                                             const BlockedTokens& blocked) {
  const auto& tlds = tables::knownTopLevelDomains();
  size_t p = atIndex + 1;
  size_t c = atIndex + 2;
  std::optional<DomainEnd> found;
  while (c < tokens.size()) {
    const bool pFree = !blocked.contains(p);
    const bool cFree = !blocked.contains(c);
    if (pFree && cFree && tokens[p].matchLower == "dot" && tlds.contains(tokens[c].matchLower)) {
      found = DomainEnd{c, tokens[c].matchLower};
      p = c + 1;
      c = c + 2;
    } else if (pFree && tokens[p].matchLower == "dot") {
      p = c++;
    } else if (!pFree || tokens[p].matchLower.empty() || !cFree || tokens[c].matchLower != "dot") {
      break;
    } else {
      p = c++;
    }
  }
  return found;
}

std::string joinDomainTokens(const std::vector<WordToken>& tokens, size_t atIndex, size_t end,
                             const BlockedTokens& blocked) {
  std::string joinedText;
  for (size_t q = atIndex + 1; q < end; ++q) {
    if (blocked.contains(q)) break;
    std::optional<std::string_view> symbol = separatorSymbol(tokens[q].matchLower);
    joinedText += symbol ? std::string(*symbol) : tokens[q].matchLower;
  }
  return joinedText;
}

// After the top-level domain a word is taken only straight after a connector word, so
// the rest of the sentence does not run into the address.
std::optional<UrlTail> readSpokenURLTail(const std::vector<WordToken>& tokens, size_t start,
                                         std::optional<std::string_view> scheme, std::string_view hostPrefix,
                                         const BlockedTokens& blocked) {
  const auto& tlds = tables::knownTopLevelDomains();
  std::string parts;
  bool seenTopLevelDomain = false;
  bool afterConnector = false;
  std::optional<size_t> last;
  size_t p = start;
  while (p < tokens.size() && !blocked.contains(p)) {
    const std::string& word = tokens[p].matchLower;
    if (word == "dot") {
      const size_t next = p + 1;
      if (next >= tokens.size() || blocked.contains(next)) break;
      if (tlds.contains(tokens[next].matchLower)) {
        parts += "." + tokens[next].matchLower;
        seenTopLevelDomain = true;
        afterConnector = false;
        last = next;
        p = next + 1;
      } else {
        parts += ".";
        afterConnector = true;
        p = next;
      }
      continue;
    }
    if (word.empty()) break;
    if (word == "slash" || word == "dash" || word == "hyphen") {
      parts += word == "slash" ? "/" : "-";
      afterConnector = true;
    } else {
      if (seenTopLevelDomain && !afterConnector) break;
      parts += word;
      afterConnector = false;
    }
    last = p;
    ++p;
  }
  if (!seenTopLevelDomain || !last) return std::nullopt;
  std::string address = scheme ? std::string(*scheme) + "://" : std::string();
  address.append(hostPrefix).append(parts);
  return UrlTail{*last, foundation::lowercased(address)};
}

std::optional<UrlTail> readSchemeURL(const std::vector<WordToken>& tokens, size_t d,
                                     const BlockedTokens& blocked) {
  size_t r = d + 1;
  if (r < tokens.size() && tokens[r].matchLower == "colon" && !blocked.contains(r)) r = d + 2;
  while (r < tokens.size() && !blocked.contains(r) && tokens[r].matchLower == "slash") ++r;
  if (r >= tokens.size()) return std::nullopt;
  return readSpokenURLTail(tokens, r, tokens[d].matchLower, "", blocked);
}

std::optional<UrlTail> readWwwURL(const std::vector<WordToken>& tokens, size_t d,
                                  const BlockedTokens& blocked) {
  size_t markerEnd = d;
  if (tokens[d].matchLower == "w" && d + 2 < tokens.size() && tokens[d + 1].matchLower == "w" &&
      tokens[d + 2].matchLower == "w" && !blocked.contains(d + 1) && !blocked.contains(d + 2)) {
    markerEnd = d + 2;
  }
  const size_t dot = markerEnd + 1;
  if (dot >= tokens.size() || tokens[dot].matchLower != "dot" || blocked.contains(dot)) return std::nullopt;
  return readSpokenURLTail(tokens, dot + 1, std::nullopt, "www.", blocked);
}

}  // namespace

std::vector<DetectedSpan> detectSpokenEmails(const std::vector<WordToken>& tokens,
                                             std::string_view transcript, BlockedTokens& blocked) {
  std::vector<DetectedSpan> spans;
  for (size_t i = 1; i < tokens.size(); ++i) {
    if (tokens[i].matchLower != "at" || blocked.contains(i) || blocked.contains(i - 1) ||
        tables::emailStopWords().contains(tokens[i - 1].matchLower)) {
      continue;
    }
    LocalPart local = readLocalPartBackward(tokens, i, blocked);
    if (local.text.empty()) continue;
    if (local.start != 0 && tables::emailCueWords().contains(foundation::lowercased(local.text))) continue;

    std::string domain;
    size_t end = i + 1;
    if (std::optional<std::string> written = writtenDomainAfter(tokens, i, blocked)) {
      domain = *written;
    } else {
      std::optional<DomainEnd> domainEnd = findSpokenDomainEnd(tokens, i, blocked);
      if (!domainEnd) continue;
      std::string labels = joinDomainTokens(tokens, i, domainEnd->index - 1, blocked);
      if (labels.empty()) continue;
      domain = labels + "." + domainEnd->word;
      end = domainEnd->index;
    }
    DetectedSpan span = spanOverTokens(SpanKind::email, tokens, local.start, end, transcript);
    span.formatted = foundation::lowercased(local.text + "@" + domain);
    span.sourceLetters = local.sourceLetters;
    if (!validate(span)) continue;
    blockTokens(blocked, local.start, end);
    spans.push_back(std::move(span));
  }
  return spans;
}

std::vector<DetectedSpan> detectSpokenURLs(const std::vector<WordToken>& tokens, std::string_view transcript,
                                           BlockedTokens& blocked) {
  const auto& tlds = tables::knownTopLevelDomains();
  const auto& stopWords = tables::emailStopWords();
  std::vector<DetectedSpan> spans;
  size_t d = 0;
  while (d < tokens.size()) {
    if (blocked.contains(d)) {
      ++d;
      continue;
    }
    const std::string& word = tokens[d].matchLower;
    size_t first = d;
    std::optional<UrlTail> tail;
    if (word == "http" || word == "https") {
      tail = readSchemeURL(tokens, d, blocked);
    } else if (word == "www" || word == "w") {
      tail = readWwwURL(tokens, d, blocked);
    } else if (d + 2 < tokens.size() && tokens[d + 1].matchLower == "dot" &&
               tlds.contains(tokens[d + 2].matchLower) && !stopWords.contains(word)) {
      while (first >= 2 && tokens[first - 1].matchLower == "dot" &&
             !stopWords.contains(tokens[first - 2].matchLower) &&
             !tlds.contains(tokens[first - 2].matchLower) && !blocked.contains(first - 1) &&
             !blocked.contains(first - 2)) {
        first -= 2;
      }
      tail = readSpokenURLTail(tokens, first, std::nullopt, "", blocked);
    }
    if (!tail) {
      ++d;
      continue;
    }
    DetectedSpan span = spanOverTokens(SpanKind::url, tokens, first, tail->last, transcript);
    span.formatted = tail->address;
    blockTokens(blocked, first, tail->last);
    spans.push_back(std::move(span));
    d = tail->last + 1;
  }
  return spans;
}

}  // namespace tavrin::cleanup::StructuredSpanGuard
