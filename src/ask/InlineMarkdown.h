#pragma once
// Our reader of inline Markdown for Ask answers: emphasis and strong emphasis by the
// delimiter-run rules of CommonMark, code spans, inline links and backslash escapes. Block
// syntax is not read, and every space and line break of the text stays; the markup leaves
// the characters and becomes style runs. Entities, raw HTML, autolinks and images stay as
// written. Time linear in the text (up to a logarithm). Pure, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::ask {

struct InlineRun {
  // A byte range of InlineText::text.
  std::size_t start = 0;
  std::size_t length = 0;
  bool emphasis = false;
  bool strong = false;
  bool code = false;
  std::optional<std::string> link{};
  bool operator==(const InlineRun&) const = default;
};

struct InlineText {
  std::string text{};
  // Consecutive, covering the whole text; neighbours differ in style.
  std::vector<InlineRun> runs{};
  bool operator==(const InlineText&) const = default;
};

// None when the text cannot be read (it is not valid UTF-8); callers then show it unstyled.
std::optional<InlineText> parseInlineMarkdown(std::string_view text);

// A text that grows at its end (a streamed answer): its reading, and how many of its first
// bytes read the same whatever is added (they end after a space, outside every code span,
// link and emphasis, before anything left open), so they can be read once and kept: the
// reading of the text is that of those bytes followed by that of the rest.
struct GrowingInlineText {
  InlineText inlineText{};
  std::size_t settled = 0;
};
std::optional<GrowingInlineText> parseGrowingInlineMarkdown(std::string_view text);
// `more` read after `text`, as one reading.
void appendInlineText(InlineText& text, const InlineText& more);

}  // namespace tavrin::ask
