#pragma once
// The blocks of an Ask answer (paragraphs, headings, lists, quotes, fenced code, rules, and
// text that is shown exactly as written), the plain text of any Ask result, and the line
// rules the block reader uses. Drafts are never read as Markdown. Texts inside blocks keep
// their inline Markdown until they are shown or made plain. Pure functions; any thread.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "backend/TavrinAskDraft.h"

namespace tavrin::ask {

struct AskCodeFence {
  char marker = '`';
  std::int64_t length = 0;
  std::optional<std::string> language;
  bool operator==(const AskCodeFence&) const = default;
};

// A list's items: they stay where they are as the list grows (a long streamed list that moved
// them all when it outgrew its room took longer than a frame), and moving a list moves none of
// them (a deque's own move may allocate, so blocks holding one would be copied, not moved, by the
// vectors they are kept in).
class AskListItems : public std::deque<std::string> {
 public:
  using std::deque<std::string>::deque;
  AskListItems() = default;
  AskListItems(const AskListItems&) = default;
  AskListItems& operator=(const AskListItems&) = default;
  AskListItems(AskListItems&& other) noexcept { swap(other); }
  AskListItems& operator=(AskListItems&& other) noexcept {
    swap(other);
    return *this;
  }
  ~AskListItems() = default;
};

struct AskContentBlock {
  using Items = AskListItems;
  struct Paragraph {
    std::string text;
    bool operator==(const Paragraph&) const = default;
  };
  struct Heading {
    std::int64_t level = 1;
    std::string text;
    bool operator==(const Heading&) const = default;
  };
  struct UnorderedList {
    Items items;
    bool operator==(const UnorderedList&) const = default;
  };
  struct OrderedList {
    std::int64_t start = 1;
    Items items;
    bool operator==(const OrderedList&) const = default;
  };
  struct BlockQuote {
    std::string text;
    bool operator==(const BlockQuote&) const = default;
  };
  struct Code {
    std::optional<std::string> language;
    std::string text;
    bool operator==(const Code&) const = default;
  };
  struct Literal {
    std::string text;
    bool operator==(const Literal&) const = default;
  };
  struct ThematicBreak {
    bool operator==(const ThematicBreak&) const = default;
  };

  std::variant<Paragraph, Heading, UnorderedList, OrderedList, BlockQuote, Code, Literal, ThematicBreak>
      value;
  bool operator==(const AskContentBlock&) const = default;

  // Never empty: an answer without blocks is one literal block of the whole text.
  static std::vector<AskContentBlock> parse(std::string_view text);
  // A draft unchanged; an answer's blocks made plain, separated by a blank line.
  static std::string plainText(std::string_view text, backend::TavrinAskDraftKind kind);
  static std::string blockPlainText(const AskContentBlock& block);
  // The characters of the inline Markdown without its markup; the text itself when it
  // does not read.
  static std::string inlinePlainText(std::string_view text);
  // "[label](target)" as "label (target)", or "label" when both are equal; stops at the
  // first bracket that does not open a link.
  static std::string flattenLinks(std::string_view text);

  // A line without the spaces and tabs at either end (line breaks are not part of a line).
  static std::string_view trimmedLine(std::string_view line);
  // A space of a line: white space other than a line break.
  static bool isLineSpace(char32_t c);
  // The separator row under a table's head ("|---|:--:|").
  static bool isTableSeparator(std::string_view line);
  // Line rules, on a trimmed line.
  static std::optional<AskCodeFence> fenceOpening(std::string_view line);
  static bool isClosingFence(std::string_view line, const AskCodeFence& fence);
  static std::optional<std::pair<std::int64_t, std::string>> headingLine(std::string_view line);
  static bool isThematicBreakLine(std::string_view line);
  static std::optional<std::string> bulletItem(std::string_view line);
  static std::optional<std::pair<std::int64_t, std::string>> orderedItem(std::string_view line);
  static std::optional<std::string> quoteLine(std::string_view line);
  // An image or an HTML-looking line, which the answer cannot show as Markdown.
  static bool isLiteralLine(std::string_view line);
  // Images, HTML-looking lines and tables anywhere outside code fences.
  static bool requiresLiteralRendering(const std::vector<std::string_view>& lines);
};
static_assert(std::is_nothrow_move_constructible_v<AskContentBlock>, "a list's items move with it");

}  // namespace tavrin::ask
