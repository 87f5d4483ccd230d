#pragma once
// The blocks of an answer that grows at its end, each update reading only what came after
// the last one. Complete lines are read once, in the order the whole reader reads them: a
// block ends for good at the first line that cannot continue it, and the open block grows by
// its new lines. The unfinished last line is shown as the whole reader would show it; once
// its kind can no longer change (it holds a character no rule on whole lines is made of, and
// is longer than any line marker), only its new characters are added. An answer that must be
// shown as written (an image, an HTML-looking line or a table anywhere) is one literal block
// of the whole text; its Markdown's blocks are still read, for a view that shows them until it
// has the text as written ready, or again once the unfinished line no longer asks for it. A text
// that does not extend the last one starts afresh. One reader per shown answer; not thread-safe.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "ask/AskContentBlock.h"

namespace tavrin::ask {

class AskAnswerBlocks {
 public:
  // The blocks stay where they are as the answer grows: a vector that outgrew its room moved all
  // it held, and moving a list allocates (an answer of many small lists stalled that update).
  using Blocks = std::deque<AskContentBlock>;

  AskAnswerBlocks();
  // Moves keep the blocks in place, which the unfinished line's record points into; copies would not.
  AskAnswerBlocks(AskAnswerBlocks&&) noexcept = default;
  AskAnswerBlocks& operator=(AskAnswerBlocks&&) noexcept = default;
  AskAnswerBlocks(const AskAnswerBlocks&) = delete;
  AskAnswerBlocks& operator=(const AskAnswerBlocks&) = delete;
  // Reads `text`; returns how many leading blocks are the same as after the last update. A text
  // that does not extend the last one starts afresh: telling the two apart compares `text` with
  // the text last read, which counts as work.
  std::size_t update(std::string_view text);
  // Reads `text`, which the caller knows to be the text last read grown at its end (a stream):
  // nothing before its new bytes is looked at again. Returns what `update` returns.
  std::size_t extend(std::string_view text);
  // How many leading items of the first block that may have changed (a list left open by the
  // last update) are the same as after the last update: an open list only ever changes at its end.
  std::size_t unchangedItems() const { return literal_ || wasLiteral_ ? 0 : markdown_.items; }
  // How many leading bytes of the first text that may have changed are the same as after the
  // last update: the text of the first block that may have changed (a paragraph's, a quote's, a
  // heading's, a code block's, or the whole answer shown as written) or, in a list, of its first
  // item that may have changed (`unchangedItems()`); 0 for a text that is new.
  std::size_t unchangedText() const;
  // The same blocks as AskContentBlock::parse of the text.
  const Blocks& blocks() const;
  // Whether `blocks()` is the one literal block of the whole text.
  bool shownAsWritten() const { return literal_; }
  // Whether complete lines make the answer shown as written: however it grows, it stays so.
  bool writtenForGood() const { return completeLinesAreLiteral_; }
  // Whether the last update read its text from the start: the first text, or one that did not
  // extend the last.
  bool readAfresh() const { return afresh_; }
  // The blocks the answer's Markdown makes, whether or not it is shown as written (the same as
  // `blocks()` when it is not), and what the last update kept of them: the leading blocks, the
  // leading items and bytes of the first text that may have changed, as `update`,
  // `unchangedItems()` and `unchangedText()` say of `blocks()`.
  struct Unchanged {
    std::size_t blocks = 0;
    std::size_t items = 0;
    std::size_t text = 0;
  };
  const Blocks& markdownBlocks() const { return blocks_; }
  const Unchanged& unchangedMarkdown() const { return markdown_; }
  // The text last read.
  const std::string& text() const;
  // Bytes looked at by the line rules, copied into blocks and compared with the text last read,
  // all updates together: the work of reading the answer.
  std::size_t work() const { return work_; }

 private:
  // The kind of the block the last complete line left open.
  enum class Open { none, paragraph, bullets, numbers, quote, code };
  // What a line does to the blocks: its text (a byte range of the answer) extends the open
  // block, becomes an item of the open list, or begins a block.
  struct LineEffect {
    enum class Kind { nothing, extend, item, block };
    Kind kind = Kind::nothing;
    bool endsOpen = false;  // the open block ends before this line
    bool closesCode = false;
    AskContentBlock block{};
    Open opens = Open::none;
    std::optional<AskCodeFence> fence{};
    const char* joint = "";  // put between the open block's text and the line's
    bool hasText = false;
    std::size_t textStart = 0;
    std::size_t textEnd = 0;
    bool trimmed = false;  // the text ends where the trimmed line ends
  };
  // How the unfinished last line is shown, to take it back or let it grow.
  struct ShownLine {
    std::size_t blockCount = 0;
    bool item = false;
    std::optional<std::size_t> extendedFrom{};
    std::string* receiver = nullptr;
    std::size_t textStart = 0;
    std::size_t textEnd = 0;
    bool trimmed = false;
    bool fenceOpening = false;
    bool decided = false;
  };
  // What the unfinished last line is known to hold, from the characters looked at so far.
  struct LineScan {
    std::size_t scanned = 0;  // the first character not looked at yet
    std::optional<std::size_t> trimStart{};
    bool ordinary = false;  // a character no rule on whole lines is made of
    // Of the characters those rules are made of: the first, whether another one differs from
    // it (no thematic break then), and whether one is not a table separator's.
    char firstRuleCharacter = 0;
    bool mixedRuleCharacters = false;
    bool notTableSeparator = false;
    std::size_t imageScanned = 0;
    bool image = false;
  };

  std::string& mutableText();
  void reset();
  // Reads what `text` adds to the text last read.
  std::size_t read(std::string_view text);
  // The size of the text `markdown_.text` speaks of, as it is now (0 once it is gone).
  std::size_t trackedTextSize() const;
  // Keeps `markdown_.text` within what is left of that text after it was cut back.
  void noteCutBack();
  void readCompleteLines();
  void noteLiteralRules(std::string_view raw, const LineEffect& effect);
  LineEffect effectOf(std::string_view raw, std::size_t at, bool last) const;
  std::string* apply(const LineEffect& effect);
  void commit(const LineEffect& effect);
  void showOpenLine();
  void growShownLine();
  void withdrawShownLine();
  void scanOpenLine();
  bool isDecided(std::string_view line) const;
  bool wholeLineRuleMayHold() const;

  // One literal block of the whole text: what the answer shows when it must be shown as
  // written, and the text itself.
  Blocks whole_;
  // The settled blocks, the open one, then those of the unfinished last line.
  Blocks blocks_;
  bool literal_ = true;
  bool wasLiteral_ = true;       // before the last update
  std::size_t shownBefore_ = 0;  // the size of the text before the last update
  bool afresh_ = true;
  std::size_t settled_ = 0;  // blocks before the open one
  Open open_ = Open::none;
  std::optional<AskCodeFence> fence_;
  std::size_t codeLines_ = 0;
  std::size_t lineStart_ = 0;        // byte offset of the unfinished last line
  std::size_t searchedTo_ = 0;       // where the search for the next line break resumes
  bool previousLineHasBar_ = false;  // the last complete line holds a '|' (a table's head?)
  bool completeLinesAreLiteral_ = false;
  bool openLineLiteral_ = false;  // the unfinished last line makes the answer literal
  std::optional<ShownLine> shown_;
  LineScan scan_;
  std::size_t work_ = 0;
  Unchanged markdown_;
  // The text `markdown_.text` speaks of: the block's index and, in a list, the item's.
  std::size_t trackedBlock_ = 0;
  std::optional<std::size_t> trackedItem_;
};

}  // namespace tavrin::ask
