#include "cleanup/StyledText.h"

#include <algorithm>

#include "cleanup/TextSupport.h"

namespace tavrin::cleanup {

StyledText::StyledText(std::string textIn, std::vector<ItalicSpan> spans) : text(std::move(textIn)) {
  for (const ItalicSpan& span : spans) {
    if (span.utf16Length > 0) italicSpans.push_back(span);
  }
  std::stable_sort(italicSpans.begin(), italicSpans.end(), [](const ItalicSpan& a, const ItalicSpan& b) {
    return a.utf16Location != b.utf16Location ? a.utf16Location < b.utf16Location
                                              : a.utf16Length < b.utf16Length;
  });
}

StyledText StyledText::appendingTrailingSpace() const {
  if (text.empty() || text.back() == ' ') return *this;
  return StyledText(text + " ", italicSpans);
}

std::string StyledText::italicSpanRangeSummary() const {
  if (italicSpans.empty()) return "none";
  std::string out;
  for (const ItalicSpan& span : italicSpans) {
    if (!out.empty()) out += '|';
    out += std::to_string(span.utf16Location) + ":" + std::to_string(span.utf16Length);
  }
  return out;
}

std::string StyledText::italicSpanPreview(size_t limit) const {
  if (italicSpans.empty()) return "none";
  const size_t examined = std::min(limit, italicSpans.size());
  std::vector<std::string> pieces;
  for (size_t i = 0; i < examined; ++i) {
    const ItalicSpan& span = italicSpans[i];
    if (span.utf16Location < 0 || span.utf16Length < 0) continue;
    // A span past the end, or with an end inside a surrogate pair, does not resolve.
    std::optional<foundation::TextRange> bytes = foundation::convertRange(
        text, {static_cast<size_t>(span.utf16Location), static_cast<size_t>(span.utf16Length)},
        foundation::TextUnit::utf16Unit, foundation::TextUnit::utf8Byte);
    if (!bytes) continue;
    const size_t begin = bytes->location;
    const size_t end = bytes->end();
    pieces.push_back(text::replaceAll(text.substr(begin, end - begin), "\n", "\\n"));
  }
  if (pieces.empty()) return "unresolved";
  std::string out = text::joined(pieces, "|");
  if (italicSpans.size() > limit) out += "|+" + std::to_string(italicSpans.size() - limit) + " more";
  return out;
}

}  // namespace tavrin::cleanup
