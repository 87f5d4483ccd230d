#pragma once
// Our reader of inline Markdown for Ask answers: emphasis and strong emphasis by the
// delimiter-run rules of CommonMark, code spans, inline links and backslash escapes. Block
// syntax is not read, and every space and line break of the text stays; the markup leaves
// the characters and becomes style runs. Entities, raw HTML, autolinks and images stay as
// written. Time linear in the text (up to a logarithm). Pure, any thread.

#include <array>
#include <cstdint>
#include <map>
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

// What the text before a place leaves open that a text read on its own after it may still
// close: delimiter runs that may open emphasis, brackets that may open a link (or be closed by a
// later bracket), backtick runs that may open a code span. Each is kept as where the last one of
// its kind stands (byte offsets in the whole text): that is the one a later closer reaches first.
struct InlineOpenings {
  // Per marker ('*' or '_'), whether the run may close too, and its length modulo 3.
  std::array<std::optional<std::size_t>, 12> delimiterRuns{};
  std::optional<std::size_t> bracket{};
  // Per length: the run of that many backticks that has no closer (at most one per length).
  std::map<std::size_t, std::size_t> backtickRuns{};
  bool operator==(const InlineOpenings&) const = default;
};

// A text that grows at its end (a streamed answer): its reading, and how many of its first
// bytes read the same whatever is added (they end outside every code span, link and emphasis,
// before anything left open, where no markup reaches across), so they can be read once and
// kept: the reading of the text is that of those bytes followed by that of the rest.
struct GrowingInlineText {
  InlineText inlineText{};
  std::size_t settled = 0;
  // Further on, past what is left open: the first bytes that read the same unless added text
  // closes one of `openings`, what is open before them (with what was open before the text).
  std::size_t held = 0;
  InlineOpenings openings{};
  // The last of the openings before the text that the text may close: then it does not read as
  // on its own after them, and must be read together with what they stand in.
  std::optional<std::size_t> closesBefore{};
};
// `text` may be the rest of a longer text from `offset` on, after a place that leaves `before`
// open. A character cut off at the text's end is shown as not valid UTF-8 until it completes.
std::optional<GrowingInlineText> parseGrowingInlineMarkdown(std::string_view text,
                                                            const InlineOpenings& before = {},
                                                            std::size_t offset = 0);
// `more` read after `text`, as one reading.
void appendInlineText(InlineText& text, const InlineText& more);

}  // namespace tavrin::ask
