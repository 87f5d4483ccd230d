#pragma once
// Text to insert together with its italic runs, addressed in UTF-16 code units so a
// run maps onto rich text without conversion. Built by clean-up, carried to the
// paster and rendered by the clipboard manager. Plain values; any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/JsonCoding.h"

namespace tavrin::cleanup {

struct ItalicSpan {
  int64_t utf16Location = 0;
  int64_t utf16Length = 0;
  bool operator==(const ItalicSpan&) const = default;
  TAVRIN_JSON_FIELDS(ItalicSpan, utf16Location, utf16Length)
};

struct StyledText {
  std::string text;
  std::vector<ItalicSpan> italicSpans;

  StyledText() = default;
  // Keeps the spans of positive length, ordered by location, then length (stable).
  StyledText(std::string text, std::vector<ItalicSpan> italicSpans);

  bool operator==(const StyledText&) const = default;

  // One space appended unless the text is empty or already ends with U+0020.
  StyledText appendingTrailingSpace() const;
  // "none", or every span as "location:length" joined by "|".
  std::string italicSpanRangeSummary() const;
  // The text of the first `limit` spans joined by "|", line feeds written as "\n",
  // with "|+N more" for spans beyond the limit; "none" or "unresolved" when empty.
  std::string italicSpanPreview(size_t limit) const;
};

// A writing style picked for formatting; carried as a plain record.
struct ResolvedStyle {
  std::string groupName;
  std::string promptText;
  bool isCustom = false;
  bool operator==(const ResolvedStyle&) const = default;
};

}  // namespace tavrin::cleanup
