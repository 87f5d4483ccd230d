// The lists of an answer laid out by AskContentView: each item a row of its right-aligned
// marker and its text, the markers in a column as wide as the widest. An open list keeps the
// rows of the items that hold; a long numbered list gets its texts ready for the wider column
// its next longer number brings, a few at each step, and the steps from the one that brings it
// on move a bounded number of rows each.
#include <QFontMetricsF>
#include <algorithm>
#include <cassert>

#include "ui/ask/AskAnswerRules.h"
#include "ui/ask/AskContentView.h"

namespace tavrin::ui::ask {

namespace {

using Block = ::tavrin::ask::AskContentBlock;

constexpr double kListRowSpacing = 6;
constexpr double kMarkerGap = 8;
constexpr double kMarkerMinWidth = 16;
// A list this long takes longer than a frame to lay out again.
constexpr std::size_t kItemsLaidOutAhead = 32;

const Block::Items& itemsOf(const Block& block) {
  return std::holds_alternative<Block::UnorderedList>(block.value)
             ? std::get<Block::UnorderedList>(block.value).items
             : std::get<Block::OrderedList>(block.value).items;
}

// Whether the laid-out lines of `layout` break as they would in a narrower `width`: each line,
// trailing spaces included, fits it, and the text runs left to right (a right-to-left one is
// aligned at the width's end).
bool linesHoldAt(const QTextLayout& layout, double width) {
  if (layout.text().isRightToLeft()) return false;
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    if (std::max(line.naturalTextWidth(), line.horizontalAdvance()) > width) return false;
  }
  return true;
}

}  // namespace

std::size_t AskContentView::keptListItems(std::size_t index, const Block& block, bool& widens) const {
  if (index >= blocks_.size()) return 0;
  const auto& widths = blocks_[index].markerWidths;
  const std::size_t kept = std::min(answerBlocks_.unchangedMarkdown().items, widths.size());
  if (kept == 0) return 0;
  const QFontMetricsF metrics(appFont(kMarkerFont));
  double widest = widths[kept - 1];
  const std::size_t count = listItemCount(block);
  for (std::size_t i = kept; i < count; ++i)
    widest = std::max(widest, metrics.horizontalAdvance(listMarker(block, i)));
  if (widest == widths.back()) return kept;
  // A wider marker moves every item's text: the texts made ready for that column follow it;
  // without them the whole list is laid out again.
  const auto& wider = blocks_[index].widerColumn;
  widens = wider && wider->markerWidth == widest;
  return widens ? kept : 0;
}

double AskContentView::addListItems(const Block& block, double y, const QString& separator,
                                    std::size_t fromItem) {
  const QFontMetricsF metrics(appFont(kMarkerFont));
  const auto& items = itemsOf(block);
  // Each item's marker, and the widest so far.
  auto& widths = blocks_.back().markerWidths;
  widths.resize(fromItem);
  std::vector<QString> markers;
  for (std::size_t i = fromItem; i < items.size(); ++i) {
    markers.push_back(listMarker(block, i));
    widths.push_back(std::max(widths.empty() ? kMarkerMinWidth : widths.back(),
                              metrics.horizontalAdvance(markers.back())));
  }
  const double markerWidth = widths.empty() ? kMarkerMinWidth : widths.back();
  const double textX = markerWidth + kMarkerGap;
  double rowY = y;
  for (std::size_t i = fromItem; i < items.size(); ++i) {
    if (i > 0) rowY += kListRowSpacing;
    const QString& marker = markers[i - fromItem];
    addText(marker, {}, {},
            {kMarkerFont, colors_.secondaryText, markerWidth - metrics.horizontalAdvance(marker), markerWidth,
             false},
            rowY, i > 0 ? QStringLiteral("\n") : separator);
    rowY =
        addInline(items[i], kBodyFont, colors_.primaryText, textX, rowY, width_ - textX, QStringLiteral(" "));
  }
  return rowY;
}

std::optional<double> AskContentView::nextMarkerColumn(const Block& block, double column) const {
  const auto* ordered = std::get_if<Block::OrderedList>(&block.value);
  const std::size_t count = listItemCount(block);
  if (!ordered || count < kItemsLaidOutAhead) return std::nullopt;
  // The first item whose number has one more digit than the last one's, when it is near.
  const auto digits = listMarker(block, count - 1).size() - 1;
  if (digits >= 18 || ordered->start < 0) return std::nullopt;
  std::int64_t power = 1;
  for (qsizetype i = 0; i < digits; ++i) power *= 10;
  const auto next = static_cast<std::size_t>(power - ordered->start);
  if (next > 2 * count) return std::nullopt;
  const double width = QFontMetricsF(appFont(kMarkerFont)).horizontalAdvance(listMarker(block, next));
  return width > column ? std::optional(width) : std::nullopt;
}

void AskContentView::prepareWiderColumn(std::size_t index, const Block& block, std::size_t budget) {
  // A list still moving to the column its last longer number brought is far from its next.
  if (columnMoves_.contains(index)) return;
  BlockExtent& list = blocks_[index];
  const auto column =
      list.markerWidths.empty() ? std::nullopt : nextMarkerColumn(block, list.markerWidths.back());
  if (!column) {
    list.widerColumn.reset();
    return;
  }
  if (!list.widerColumn || list.widerColumn->markerWidth != *column)
    list.widerColumn = WiderColumn{.markerWidth = *column, .nextTop = pieces_[list.firstPiece].frame.top()};
  WiderColumn& wider = *list.widerColumn;
  // Every item but the last, which may still grow.
  const std::size_t ready = listItemCount(block) - 1;
  for (std::size_t spent = 0; wider.itemTexts.size() < ready && spent <= budget;) {
    const std::size_t workBefore = layoutWork_;
    const auto units = static_cast<std::size_t>(list.texts[2 * wider.itemTexts.size() + 1].text.size());
    prepareRow(list, wider);
    // Looking at lines that hold costs little, but something.
    spent += layoutWork_ - workBefore + units / 8 + 1;
  }
}

void AskContentView::prepareRow(const BlockExtent& list, WiderColumn& wider) {
  const TextRecord& text = list.texts[2 * wider.itemTexts.size() + 1];
  auto laidOut = itemTextAt(text, wider.markerWidth);
  // Each row moves down by what the rows above it grew.
  const double top = wider.nextTop;
  double bottom = 0;
  if (laidOut.empty()) {
    const double shift = top - pieces_[text.firstPiece].frame.top();
    bottom = pieces_[text.firstPiece + text.pieceCount - 1].frame.translated(0, shift).bottom();
  } else {
    bottom = laidOut.back().frame.translated(0, top).bottom();
    wider.keepsPieceCounts = wider.keepsPieceCounts && laidOut.size() == text.pieceCount;
  }
  wider.rowTops.push_back(top);
  wider.nextTop = bottom + kListRowSpacing;
  wider.itemTexts.push_back(std::move(laidOut));
}

std::vector<AskContentView::Piece> AskContentView::itemTextAt(const TextRecord& text, double column) {
  TextStyle style = text.style;
  style.x = column + kMarkerGap;
  style.width = width_ - style.x;
  const auto pieces = pieces_.begin() + static_cast<std::ptrdiff_t>(text.firstPiece);
  if (std::all_of(pieces, pieces + static_cast<std::ptrdiff_t>(text.pieceCount),
                  [&](const Piece& piece) { return linesHoldAt(*piece.layout, style.width); }))
    return {};
  std::vector<Piece> laidOut;
  layOutRuns(text, style, 0, style.x, 0, 0, laidOut);
  laidOut.front().separator = QStringLiteral(" ");
  return laidOut;
}

double AskContentView::moveToWiderColumn(std::size_t index, std::size_t items) {
  BlockExtent& list = blocks_[index];
  WiderColumn wider = std::move(*list.widerColumn);
  list.widerColumn.reset();
  while (wider.itemTexts.size() < items) prepareRow(list, wider);
  assert(wider.itemTexts.size() == items && "an open list only grows");
  if (!wider.keepsPieceCounts) return gatherAtWiderColumn(index, items, wider);
  // The rows keep their pieces' places: each piece changes where it is drawn, and a text laid out
  // again takes the place of the one it replaces. The last row moves now, the rows above it a
  // bounded number at a step, from the bottom up, where a streaming answer is read.
  const double shift = wider.markerWidth - list.markerWidths.back();
  const auto [move, added] = columnMoves_.try_emplace(index, ColumnMove{shift, items, std::move(wider)});
  assert(added && "a list moving to a wider column has none made ready for the next");
  moveRowToWiderColumn(*move);
  const TextRecord& last = list.texts[2 * items - 1];
  return pieces_[last.firstPiece + last.pieceCount - 1].frame.bottom();
}

void AskContentView::moveRowToWiderColumn(ColumnMoves::value_type& listMove) {
  ColumnMove& move = listMove.second;
  BlockExtent& list = blocks_[listMove.first];
  const std::size_t row = --move.rowsLeft;
  const double column = move.wider.markerWidth;
  const double top = move.wider.rowTops[row];
  const auto shiftRecord = [&](const TextRecord& record, std::optional<double> width) {
    const double dy = top - pieces_[record.firstPiece].frame.top();
    for (std::size_t i = 0; i < record.pieceCount; ++i) {
      Piece& piece = pieces_[record.firstPiece + i];
      piece.frame.translate(move.shift, dy);
      if (width) piece.frame.setWidth(*width);
      piece.position = piece.frame.topLeft();
      ++pieceMoves_;
    }
  };
  TextRecord& marker = list.texts[2 * row];
  marker.style.x += move.shift;
  marker.style.width = column;
  shiftRecord(marker, std::nullopt);
  TextRecord& text = list.texts[2 * row + 1];
  text.style.x = column + kMarkerGap;
  text.style.width = width_ - text.style.x;
  auto& laidOut = move.wider.itemTexts[row];
  if (laidOut.empty()) {
    shiftRecord(text, text.style.width);
    return;
  }
  for (std::size_t i = 0; i < laidOut.size(); ++i) {
    Piece& piece = laidOut[i];
    piece.frame.translate(0, top);
    piece.position = piece.frame.topLeft();
    std::swap(piece, pieces_[text.firstPiece + i]);
    ++pieceMoves_;
  }
  // The replaced pieces are let go of later, a bounded number at a step (letting go of every
  // right-to-left item's layout at once took longer than a frame).
  piecesToLetGo_.push_back(std::move(laidOut));
}

void AskContentView::finishColumnMove(ColumnMoves::iterator move) {
  while (move->second.rowsLeft > 0) moveRowToWiderColumn(*move);
  columnMoves_.erase(move);
}

double AskContentView::gatherAtWiderColumn(std::size_t index, std::size_t items, WiderColumn& wider) {
  BlockExtent& list = blocks_[index];
  const double column = wider.markerWidth;
  const double shift = column - list.markerWidths.back();
  const double textX = column + kMarkerGap;
  std::vector<Piece> gathered;
  std::size_t next = list.firstPiece;
  const auto put = [&](Piece& piece) {
    piece.position = piece.frame.topLeft();
    ++pieceMoves_;
    gathered.emplace_back(std::move(piece));
    ++next;
  };
  const auto moveRecord = [&](TextRecord& record, double dx, double dy, std::optional<double> width) {
    const std::size_t first = next;
    for (std::size_t i = 0; i < record.pieceCount; ++i) {
      Piece& piece = pieces_[record.firstPiece + i];
      piece.frame.translate(dx, dy);
      if (width) piece.frame.setWidth(*width);
      put(piece);
    }
    record.firstPiece = first;
  };
  for (std::size_t i = 0; i < items; ++i) {
    const double rowY = wider.rowTops[i];
    TextRecord& marker = list.texts[2 * i];
    marker.style.x += shift;
    marker.style.width = column;
    moveRecord(marker, shift, rowY - pieces_[marker.firstPiece].frame.top(), std::nullopt);
    TextRecord& text = list.texts[2 * i + 1];
    text.style.x = textX;
    text.style.width = width_ - textX;
    auto& laidOut = wider.itemTexts[i];
    if (laidOut.empty()) {
      moveRecord(text, shift, rowY - pieces_[text.firstPiece].frame.top(), text.style.width);
    } else {
      text.firstPiece = next;
      text.pieceCount = laidOut.size();
      for (Piece& piece : laidOut) {
        piece.frame.translate(0, rowY);
        put(piece);
      }
    }
  }
  pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(list.firstPiece), pieces_.end());
  pieces_.insert(pieces_.end(), std::make_move_iterator(gathered.begin()),
                 std::make_move_iterator(gathered.end()));
  return pieces_.back().frame.bottom();
}

}  // namespace tavrin::ui::ask
