// Putting protected spans back into a formatted text.

#include <map>
#include <set>

#include "formatting/TextNormalizer.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/Regex.h"
#include "foundation/Utf16Text.h"

namespace tavrin::formatting::TextNormalizer {
namespace {

using cleanup::ItalicSpan;
using cleanup::StyledText;

const foundation::Regex& placeholderPattern() {
  static const foundation::Regex pattern{R"(\[\[TAVRIN_[A-Z]+_\d+\]\])"};
  return pattern;
}

std::int64_t utf16Length(std::string_view text) {
  return static_cast<std::int64_t>(foundation::toUtf16(text).size());
}

// Copies the input's italic spans that meet [from, to) in UTF-16 units, clipped and moved to
// start at `outputStart`.
void carrySpans(const std::vector<ItalicSpan>& spans, std::int64_t from, std::int64_t to,
                std::int64_t outputStart, std::vector<ItalicSpan>& carried) {
  for (const ItalicSpan& span : spans) {
    const std::int64_t start = std::max(span.utf16Location, from);
    const std::int64_t end = std::min(span.utf16Location + span.utf16Length, to);
    if (end > start) carried.push_back({outputStart + start - from, end - start});
  }
}

}  // namespace

std::optional<StyledText> reinsertPlaceholders(const StyledText& styled, const ReplacementPairs& pairs,
                                               bool requireExactSet) {
  const std::map<std::string, std::string, std::less<>> replacements(pairs.begin(), pairs.end());
  if (replacements.empty()) return styled;
  const std::string& text = styled.text;
  const std::vector<foundation::RegexMatch> matches = placeholderPattern().findAll(text);
  std::set<std::string, std::less<>> found;
  for (const auto& match : matches) found.emplace(match.text(text));
  for (const std::string& placeholder : found) {
    if (!replacements.contains(placeholder)) return std::nullopt;
  }
  if (requireExactSet && found.size() != replacements.size()) return std::nullopt;

  std::string output;
  std::int64_t outputUtf16 = 0;
  std::size_t cursor = 0;
  std::int64_t cursorUtf16 = 0;
  std::vector<ItalicSpan> carried;
  const auto copyLiteral = [&](std::size_t endByte, std::int64_t endUtf16) {
    carrySpans(styled.italicSpans, cursorUtf16, endUtf16, outputUtf16, carried);
    output.append(text, cursor, endByte - cursor);
    outputUtf16 += endUtf16 - cursorUtf16;
  };
  for (const auto& match : matches) {
    const auto& whole = match.whole();
    copyLiteral(whole.bytes.location, static_cast<std::int64_t>(whole.utf16.location));
    const std::string_view placeholder = match.text(text);
    const auto replacement = replacements.find(placeholder);
    const std::string_view inserted = replacement != replacements.end() ? replacement->second : placeholder;
    output += inserted;
    outputUtf16 += utf16Length(inserted);
    cursor = whole.bytes.end();
    cursorUtf16 = static_cast<std::int64_t>(whole.utf16.end());
  }
  copyLiteral(text.size(), utf16Length(text));
  return StyledText(std::move(output), std::move(carried));
}

std::optional<StyledText> applyGuardPlan(std::string_view text,
                                         const cleanup::StructuredSpanGuard::GuardResult& guard) {
  const auto* plan = std::get_if<cleanup::StructuredSpanGuard::GuardPlan>(&guard);
  if (plan == nullptr) return StyledText(std::string{text}, {});
  ReplacementPairs pairs;
  for (const auto& entry : plan->entries) pairs.emplace_back(entry.placeholder, entry.formatted);
  return reinsertPlaceholders(StyledText(std::string{text}, {}), pairs, true);
}

StyledText reinsertFailureFallback(const std::optional<LLMFormattingContext>& context,
                                   std::string_view sanitizedText) {
  foundation::DiagnosticLog::shared()->log("normalize", foundation::DiagnosticLog::Level::warning,
                                           "structured.reinsert_failed",
                                           "Structured placeholders mutated, using deterministic fallback");
  if (context) return context->deterministicFallback;
  return StyledText(std::string{sanitizedText}, {});
}

}  // namespace tavrin::formatting::TextNormalizer
