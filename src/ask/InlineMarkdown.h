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

}  // namespace tavrin::ask
