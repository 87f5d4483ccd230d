#include "ask/AskAnswerBlocks.h"

#include <utility>

namespace tavrin::ask {

void AskAnswerBlocks::reset() { *this = AskAnswerBlocks(); }

std::size_t AskAnswerBlocks::update(std::string_view text) {
  const bool extends = text.size() >= text_.size() && text.substr(0, text_.size()) == text_;
  if (!extends) reset();
  const std::size_t unchanged = literal_ ? 0 : closedBlockCount_;
  text_.append(text.substr(text_.size()));
  scanCompleteLines();
  blocks_.resize(closedBlockCount_);
  literal_.reset();
  const std::string_view open = std::string_view(text_).substr(openPartStart_);
  const bool openHasText =
      openPartHasText_ || !AskContentBlock::trimmedLine(std::string_view(text_).substr(scannedTo_)).empty();
  bool literal = completeLinesAreLiteral_;
  if (!literal && openHasText) {
    auto openBlocks = AskContentBlock::parse(open);
    // With some text in it, the open part reads as one literal block only when it must be
    // shown as written; then so must the whole answer.
    literal = openBlocks.size() == 1 && std::holds_alternative<AskContentBlock::Literal>(openBlocks[0].value);
    if (!literal)
      blocks_.insert(blocks_.end(), std::make_move_iterator(openBlocks.begin()),
                     std::make_move_iterator(openBlocks.end()));
  }
  if (literal || blocks_.empty()) {
    literal_ = std::vector<AskContentBlock>{{AskContentBlock::Literal{text_}}};
    return 0;
  }
  return unchanged;
}

const std::vector<AskContentBlock>& AskAnswerBlocks::blocks() const { return literal_ ? *literal_ : blocks_; }

void AskAnswerBlocks::scanCompleteLines() {
  for (auto end = text_.find('\n', scannedTo_); end != std::string::npos;
       end = text_.find('\n', scannedTo_)) {
    std::string_view raw = std::string_view(text_).substr(scannedTo_, end - scannedTo_);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    scannedTo_ = end + 1;
    const std::string_view line = AskContentBlock::trimmedLine(raw);
    if (std::exchange(previousLineHasBar_, false) && !fence_ && AskContentBlock::isTableSeparator(raw))
      completeLinesAreLiteral_ = true;
    if (fence_) {
      if (AskContentBlock::isClosingFence(line, *fence_)) fence_.reset();
    } else if ((fence_ = AskContentBlock::fenceOpening(line))) {
      openPartHasText_ = true;
    } else if (line.empty()) {
      closePartAt(scannedTo_);
    } else {
      openPartHasText_ = true;
      if (AskContentBlock::isLiteralLine(line)) completeLinesAreLiteral_ = true;
      previousLineHasBar_ = line.find('|') != std::string_view::npos;
    }
  }
}

// A blank line outside a fence ends every block: the part before it is read once, for good.
void AskAnswerBlocks::closePartAt(std::size_t end) {
  if (openPartHasText_) {
    blocks_.resize(closedBlockCount_);
    auto closed =
        AskContentBlock::parse(std::string_view(text_).substr(openPartStart_, end - openPartStart_));
    closedBlockCount_ += closed.size();
    blocks_.insert(blocks_.end(), std::make_move_iterator(closed.begin()),
                   std::make_move_iterator(closed.end()));
  }
  openPartStart_ = end;
  openPartHasText_ = false;
}

}  // namespace tavrin::ask
