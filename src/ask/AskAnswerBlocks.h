#pragma once
// The blocks of an answer that grows at its end, read again only from its last open part.
// A blank line outside a code fence ends every block, so the text is cut there into parts
// whose blocks never change once a later part has begun; each update reads the new lines and
// the open part only. An answer that must be shown as written (an image, an HTML-looking
// line or a table anywhere) is one literal block of the whole text. A text that does not
// extend the last one starts afresh. One reader per shown answer; not thread-safe.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ask/AskContentBlock.h"

namespace tavrin::ask {

class AskAnswerBlocks {
 public:
  // Reads `text`; returns how many leading blocks are the same as after the last update.
  std::size_t update(std::string_view text);
  // The same blocks as AskContentBlock::parse of the text.
  const std::vector<AskContentBlock>& blocks() const;

 private:
  void reset();
  // Scans the lines completed since the last update: fences, literal lines, part ends.
  void scanCompleteLines();
  void closePartAt(std::size_t end);

  std::string text_;
  // The closed parts' blocks, then the open part's.
  std::vector<AskContentBlock> blocks_;
  // The whole text as written, when it must be shown so.
  std::optional<std::vector<AskContentBlock>> literal_;
  std::size_t closedBlockCount_ = 0;
  std::size_t openPartStart_ = 0;      // byte offset of the open part
  bool openPartHasText_ = false;       // a complete line of the open part is not blank
  std::size_t scannedTo_ = 0;          // byte offset of the first line not scanned yet
  std::optional<AskCodeFence> fence_;  // the fence open at scannedTo_
  bool previousLineHasBar_ = false;    // the last scanned line holds a '|' (a table's head?)
  bool completeLinesAreLiteral_ = false;
};

}  // namespace tavrin::ask
