// How AskContentView switches an answer between its blocks and its text as written (a table, an
// image or an HTML-looking line turns it): the layout not shown is kept aside, the text as
// written laid out there a bounded stretch at a step until it is whole, and the layouts no longer
// wanted are let go of a bounded number of pieces at a step; and the work spread over the steps.
#include <algorithm>
#include <iterator>

#include "ui/ask/AskContentView.h"

namespace tavrin::ui::ask {

void AskContentView::layOutLiteral(std::string_view text, std::size_t known) {
  const double y = dropBlocksFrom(0);
  knownSource_ = KnownSource{0, known};
  blocks_.push_back({placedEnd_, 0, {}});
  std::optional<int> unchanged;
  auto record = plainRecord(text, {kBodyFont, colors_.primaryText, 0, width_, true}, unchanged);
  blocks_.back().bottom = placeText(std::move(record), unchanged, y, QString());
  endPlacing();
  endLayout();
  literalBytes_ = text.size();
}

void AskContentView::catchUpLiteral(std::optional<std::size_t> budget, bool mayShow) {
  const std::string& text = answerBlocks_.text();
  if (!aside_) {
    aside_.emplace();
    literalBytes_ = 0;
  }
  const std::size_t end = budget ? std::min(text.size(), literalBytes_ + *budget) : text.size();
  swapAside();
  layOutLiteral(std::string_view(text).substr(0, end), literalBytes_);
  // The blocks stay aside, for an unfinished line that stops asking for the text as written.
  if (end == text.size() && mayShow)
    shownLiteral_ = true;
  else
    swapAside();
}

bool AskContentView::literalPending() const {
  return !verbatim_ && !shownLiteral_ && answerBlocks_.shownAsWritten();
}

void AskContentView::showMarkdown() {
  shownLiteral_ = false;
  if (aside_) {
    // The text as written stays aside, to go on from when it is asked for again.
    swapAside();
    return;
  }
  letGo({std::move(pieces_), std::move(blocks_), std::move(columnMoves_)});
  pieces_.clear();
  blocks_.clear();
  columnMoves_.clear();
}

void AskContentView::swapAside() {
  std::swap(pieces_, aside_->pieces);
  std::swap(blocks_, aside_->blocks);
  std::swap(columnMoves_, aside_->columnMoves);
}

void AskContentView::letGo(Layout layout) { layoutsLetGo_.push_back(std::move(layout)); }

void AskContentView::letGoAside() {
  if (!aside_) return;
  letGo(std::move(*aside_));
  aside_.reset();
}

void AskContentView::letGoOfLayouts(std::size_t budget) {
  for (; budget > 0 && !layoutsLetGo_.empty(); --budget) {
    Layout& layout = layoutsLetGo_.back();
    if (!layout.columnMoves.empty()) {
      auto& texts = layout.columnMoves.begin()->second.wider.itemTexts;
      if (texts.empty())
        layout.columnMoves.erase(layout.columnMoves.begin());
      else
        texts.pop_back();
    } else if (!layout.pieces.empty()) {
      layout.pieces.pop_back();
    } else if (!layout.blocks.empty()) {
      BlockExtent& block = layout.blocks.back();
      if (block.widerColumn && !block.widerColumn->itemTexts.empty())
        block.widerColumn->itemTexts.pop_back();
      else if (!block.texts.empty())
        block.texts.pop_back();
      else
        layout.blocks.pop_back();
    } else {
      layoutsLetGo_.pop_back();
    }
  }
}

bool AskContentView::settle() {
  if (literalPending()) {
    catchUpLiteral(kLiteralBytesPerStep, true);
    height_ = blocks_.empty() ? 0 : blocks_.back().bottom;
    // Blocks that can no longer be shown go.
    if (shownLiteral_ && answerBlocks_.writtenForGood()) letGoAside();
  }
  continueWork();
  return !settled();
}

bool AskContentView::settled() const {
  return columnMoves_.empty() && piecesToLetGo_.empty() && layoutsLetGo_.empty() && !literalPending();
}

void AskContentView::continueWork() {
  // The last list's rows first, as each list's from its last row up: where an answer is read.
  for (std::size_t moved = 0; moved < kRowsPerStep && !columnMoves_.empty();) {
    const auto last = std::prev(columnMoves_.end());
    for (; moved < kRowsPerStep && last->second.rowsLeft > 0; ++moved) moveRowToWiderColumn(*last);
    if (last->second.rowsLeft == 0) columnMoves_.erase(last);
  }
  std::size_t letGo = 0;
  for (; letGo < kRowsPerStep && !piecesToLetGo_.empty(); ++letGo) piecesToLetGo_.pop_back();
  letGoOfLayouts(kRowsPerStep - letGo);
}

}  // namespace tavrin::ui::ask
