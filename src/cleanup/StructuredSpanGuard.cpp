#include "cleanup/StructuredSpanGuard.h"

#include <algorithm>
#include <map>

#include "cleanup/SpanDetection.h"

namespace tavrin::cleanup::StructuredSpanGuard {

namespace {

using WrittenDetector = std::vector<DetectedSpan> (*)(std::string_view, ClaimedRanges&);
using SpokenDetector = std::vector<DetectedSpan> (*)(const std::vector<WordToken>&, std::string_view,
                                                     BlockedTokens&);

void sortSpans(std::vector<DetectedSpan>& spans) {
  std::stable_sort(spans.begin(), spans.end(), [](const DetectedSpan& a, const DetectedSpan& b) {
    return a.range.begin != b.range.begin ? a.range.begin < b.range.begin : a.range.end < b.range.end;
  });
}

std::vector<DetectedSpan> detectAll(std::string_view text, const std::set<SpanKind>& enabled) {
  std::vector<DetectedSpan> spans;
  auto take = [&spans](std::vector<DetectedSpan> found) {
    std::move(found.begin(), found.end(), std::back_inserter(spans));
  };
  ClaimedRanges claimed;
  const std::pair<SpanKind, WrittenDetector> written[] = {{SpanKind::email, detectWrittenEmails},
                                                          {SpanKind::url, detectWrittenURLs},
                                                          {SpanKind::ip, detectWrittenIPAddresses},
                                                          {SpanKind::phone, detectWrittenPhoneNumbers}};
  for (const auto& [kind, detect] : written) {
    if (enabled.contains(kind)) take(detect(text, claimed));
  }
  const std::vector<WordToken> tokens = tokenize(text);
  // Claimed ranges never overlap one another, so in order of position both they and the
  // tokens can be walked once, side by side.
  std::sort(claimed.begin(), claimed.end(),
            [](const text::ByteRange& a, const text::ByteRange& b) { return a.begin < b.begin; });
  BlockedTokens blocked;
  auto range = claimed.begin();
  for (const WordToken& token : tokens) {
    while (range != claimed.end() && range->end <= token.range.begin) ++range;
    for (auto it = range; it != claimed.end() && it->begin < token.range.end; ++it) {
      if (text::overlaps(token.range, *it)) blocked.insert(token.index);
    }
  }
  const std::pair<SpanKind, SpokenDetector> spoken[] = {
      {SpanKind::email, detectSpokenEmails},           {SpanKind::url, detectSpokenURLs},
      {SpanKind::ip, detectSpokenIPAddresses},         {SpanKind::postalCode, detectSpokenPostalCodes},
      {SpanKind::addressNumber, detectAddressNumbers}, {SpanKind::digitSequence, detectDigitSequences},
      {SpanKind::phone, detectSpokenPhoneNumbers}};
  for (const auto& [kind, detect] : spoken) {
    if (enabled.contains(kind)) take(detect(tokens, text, blocked));
  }
  return spans;
}

std::vector<DetectedSpan> selectNonOverlapping(std::vector<DetectedSpan> spans) {
  sortSpans(spans);
  std::vector<DetectedSpan> selected;
  for (DetectedSpan& span : spans) {
    if (selected.empty() || span.range.begin >= selected.back().range.end)
      selected.push_back(std::move(span));
  }
  return selected;
}

// Converts byte offsets that never decrease into UTF-16 offsets, reading each stretch of
// the text once. Span ends always fall between characters, so each step converts.
class Utf16Cursor {
 public:
  explicit Utf16Cursor(std::string_view text) : text_(text) {}

  size_t offsetOf(size_t byteOffset) {
    units_ += foundation::convertOffset(text_.substr(byte_, byteOffset - byte_), byteOffset - byte_,
                                        foundation::TextUnit::utf8Byte, foundation::TextUnit::utf16Unit)
                  .value_or(0);
    byte_ = byteOffset;
    return units_;
  }

 private:
  std::string_view text_;
  size_t byte_ = 0;
  size_t units_ = 0;
};

bool isPlaceholderWord(std::string_view word) {
  std::string_view core = text::trimCharacters(word, ".,!?;:");
  return core.starts_with("[[TAVRIN_") && core.ends_with("]]");
}

}  // namespace

std::string placeholderKindName(SpanKind kind) { return foundation::uppercased(rawValue(kind)); }

GuardResult apply(std::string_view text, const std::optional<std::set<SpanKind>>& enabledKinds) {
  constexpr auto allKinds = foundation::allCases<SpanKind>();
  const std::set<SpanKind> enabled =
      enabledKinds.value_or(std::set<SpanKind>(allKinds.begin(), allKinds.end()));
  if (text.empty() || enabled.empty()) return Passthrough{};
  std::vector<DetectedSpan> spans = selectNonOverlapping(detectAll(text, enabled));
  if (spans.empty()) return Passthrough{};

  GuardPlan plan;
  plan.originalText = std::string(text);
  std::map<SpanKind, int> counters;
  size_t copied = 0;
  Utf16Cursor utf16(text);
  for (const DetectedSpan& span : spans) {
    GuardPlan::PlaceholderEntry entry;
    entry.placeholder =
        "[[TAVRIN_" + placeholderKindName(span.kind) + "_" + std::to_string(++counters[span.kind]) + "]]";
    entry.formatted = span.formatted;
    entry.rawText = span.rawText;
    entry.kind = span.kind;
    const auto location = static_cast<int64_t>(utf16.offsetOf(span.range.begin));
    entry.originalRange = {location, static_cast<int64_t>(utf16.offsetOf(span.range.end)) - location};
    plan.shieldedText.append(text.substr(copied, span.range.begin - copied)).append(entry.placeholder);
    copied = span.range.end;
    plan.entries.push_back(std::move(entry));
  }
  plan.shieldedText.append(text.substr(copied));
  plan.shouldBypassLLM = shouldBypassLLM(plan.shieldedText, plan.entries);
  return plan;
}

std::string replacementText(const GuardPlan::PlaceholderEntry& entry) {
  const std::string_view raw = entry.rawText;
  const std::string_view withoutTrailing = text::trimScalars(raw, text::isPunctuation);
  // trimScalars trims both ends; only the end matters here.
  const size_t coreEnd =
      withoutTrailing.empty() ? 0 : (withoutTrailing.data() - raw.data()) + withoutTrailing.size();
  const std::string_view trailing = raw.substr(coreEnd);
  if (trailing.empty()) return entry.formatted;
  const std::u32string formatted = text::scalars(entry.formatted);
  if (!formatted.empty() && text::isPunctuation(formatted.back())) return entry.formatted;
  return entry.formatted + std::string(trailing);
}

std::vector<std::pair<std::string, std::string>> replacementPairs(
    const std::vector<GuardPlan::PlaceholderEntry>& entries) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const GuardPlan::PlaceholderEntry& entry : entries)
    pairs.emplace_back(entry.placeholder, replacementText(entry));
  return pairs;
}

bool shouldBypassLLM(std::string_view shieldedText, const std::vector<GuardPlan::PlaceholderEntry>& entries) {
  std::vector<std::string> retained;
  for (std::string_view word : text::splitAtWhiteSpace(shieldedText)) {
    if (isPlaceholderWord(word)) continue;
    std::string_view core = text::trimPunctuation(word);
    if (!core.empty()) retained.emplace_back(text::trimPunctuation(foundation::lowercased(core)));
  }
  if (retained.empty()) return !entries.empty();
  const auto& filler = tables::fillerWords();
  if (std::all_of(retained.begin(), retained.end(),
                  [&filler](const std::string& w) { return filler.contains(w); })) {
    return true;
  }
  const bool hasAddressNumber =
      std::any_of(entries.begin(), entries.end(),
                  [](const GuardPlan::PlaceholderEntry& e) { return e.kind == SpanKind::addressNumber; });
  return hasAddressNumber && retained.size() <= 6 && tables::streetSuffixes().contains(retained.back());
}

}  // namespace tavrin::cleanup::StructuredSpanGuard
