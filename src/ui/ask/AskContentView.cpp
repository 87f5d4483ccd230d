#include "ui/ask/AskContentView.h"

#include <QFontMetricsF>
#include <algorithm>
#include <limits>
#include <span>
#include <string_view>

#include "ask/InlineMarkdown.h"
#include "foundation/ReaderWords.h"
#include "ui/ask/AskAnswerRules.h"
#include "ui/design/AppPalette.h"

namespace tavrin::ui::ask {

namespace {

using Block = ::tavrin::ask::AskContentBlock;

constexpr double kBlockSpacing = 12;
constexpr double kQuoteGap = 10;
constexpr double kCodePadding = 12;

const QString kBlockSeparator = QStringLiteral("\n\n");
const QString kLineSeparator = QStringLiteral("\n");

// The line of `layout` at height `y` (layout coordinates), clamped to the first and last.
QTextLine askContentLineAt(const QTextLayout& layout, double y) {
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    if (y < line.y() + line.height()) return line;
  }
  return layout.lineAt(layout.lineCount() - 1);
}

}  // namespace

AskContentColors AskContentColors::pill() {
  const QColor secondary = design::AppPalette::pillTextSecondary().dark;
  QColor code = design::AppPalette::pillControlBackground().dark;
  code.setAlphaF(0.72f);
  QColor rule = secondary;
  rule.setAlphaF(0.42f);
  QColor selection = design::AppPalette::accent().dark;
  selection.setAlphaF(0.45f);
  return {design::AppPalette::pillTextPrimary().dark, secondary, code, rule, selection};
}

AskContentView::AskContentView(std::string_view text, std::optional<backend::TavrinAskDraftKind> kind,
                               double width, AskContentColors colors)
    : width_(width), verbatim_(showsAskTextVerbatim(kind)), colors_(std::move(colors)) {
  update(text);
}

void AskContentView::update(std::string_view text) { show(text, false); }

void AskContentView::extend(std::string_view text) { show(text, true); }

void AskContentView::show(std::string_view text, bool grown) {
  if (verbatim_)
    layOutVerbatim(text, grown);
  else
    layOutAnswer(text, grown);
  endLayout();
  height_ = blocks_.empty() ? 0 : blocks_.back().bottom;
  continueWork();
}

void AskContentView::endLayout() {
  reusable_.clear();
  reusablePieces_.clear();
  knownSource_.reset();
}

double AskContentView::dropBlocksFrom(std::size_t block, std::size_t keptTexts) {
  reusable_.clear();
  reusablePieces_.clear();
  reusableUsed_ = 0;
  piecesInPlace_ = false;
  placedEnd_ = pieces_.size();
  // Lists moving to their wider marker columns: rows laid out again need not move, and the rows
  // kept above them must have moved.
  if (const auto kept = columnMoves_.find(block);
      keptTexts > 0 && kept != columnMoves_.end() && keptTexts / 2 < kept->second.rowsLeft)
    finishColumnMove(kept);
  columnMoves_.erase(columnMoves_.lower_bound(keptTexts == 0 ? block : block + 1), columnMoves_.end());
  if (block >= blocks_.size()) return blocks_.empty() ? 0 : blocks_.back().bottom;
  // Their texts' runs may hold in the new layout of these blocks.
  auto& texts = blocks_[block].texts;
  const std::size_t first = keptTexts == 0               ? blocks_[block].firstPiece
                            : keptTexts < texts.size()   ? texts[keptTexts].firstPiece
                            : block + 1 < blocks_.size() ? blocks_[block + 1].firstPiece
                                                         : pieces_.size();
  for (std::size_t i = block; i < blocks_.size(); ++i) {
    for (std::size_t j = i == block ? keptTexts : 0; j < blocks_[i].texts.size(); ++j)
      reusable_.push_back(std::move(blocks_[i].texts[j]));
  }
  piecesInPlace_ = true;
  placedEnd_ = first;
  if (keptTexts == 0) {
    blocks_.resize(block);
    return blocks_.empty() ? 0 : blocks_.back().bottom;
  }
  blocks_.resize(block + 1);
  texts.resize(keptTexts);
  // The bottom of the last text kept.
  return pieces_[first - 1].frame.bottom();
}

AskContentView::Piece& AskContentView::putPiece(Piece piece) {
  if (placedEnd_ < pieces_.size()) {
    // The place of a dropped piece that no text still to be laid out takes back (one whose text
    // was laid out again, a box, a bar) is free.
    const bool wanted = reusableUsed_ < reusable_.size() && reusable_[reusableUsed_].firstPiece <= placedEnd_;
    if (!wanted) {
      pieces_[placedEnd_] = std::move(piece);
      return pieces_[placedEnd_++];
    }
    takeOutDroppedPieces();
  }
  ++placedEnd_;
  return pieces_.emplace_back(std::move(piece));
}

void AskContentView::takeOutDroppedPieces() {
  if (!piecesInPlace_) return;
  piecesInPlace_ = false;
  const auto dropped = pieces_.begin() + static_cast<std::ptrdiff_t>(placedEnd_);
  reusablePieces_.assign(std::make_move_iterator(dropped), std::make_move_iterator(pieces_.end()));
  pieceMoves_ += reusablePieces_.size();
  pieces_.erase(dropped, pieces_.end());
  for (std::size_t i = reusableUsed_; i < reusable_.size(); ++i) reusable_[i].firstPiece -= placedEnd_;
}

void AskContentView::endPlacing() {
  if (piecesInPlace_) pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(placedEnd_), pieces_.end());
  piecesInPlace_ = false;
}

bool AskContentView::extendsSettledSource(std::string_view source, const TextRecord& old) {
  const std::string_view settled = old.settledSource;
  if (source.size() < settled.size()) return false;
  const std::size_t known = knownSource_ && knownSource_->record == reusableUsed_
                                ? std::min(knownSource_->bytes, settled.size())
                                : 0;
  textWork_ += settled.size() - known;
  return source.substr(known, settled.size() - known) == settled.substr(known);
}

// One text piece per line: the finished lines of a text that grows keep their layouts.
void AskContentView::layOutVerbatim(std::string_view text, bool grown) {
  bool extends = !blocks_.empty() && text.size() >= verbatimText_.size();
  if (extends && !grown) {
    // Telling a grown text from another one reads the text shown once more.
    textWork_ += verbatimText_.size();
    extends = text.substr(0, verbatimText_.size()) == verbatimText_;
  }
  double y = dropBlocksFrom(extends ? blocks_.size() - 1 : 0);
  if (extends) {
    // The last line keeps what it showed, but a line break's carriage return.
    const std::string_view last = std::string_view(verbatimText_).substr(verbatimLinesEnd_);
    knownSource_ = KnownSource{0, last.size() - (last.ends_with('\r') ? 1 : 0)};
    verbatimText_.append(text.substr(verbatimText_.size()));
  } else {
    verbatimText_.assign(text);
    verbatimLinesEnd_ = 0;
  }
  for (std::size_t start = verbatimLinesEnd_;;) {
    const auto end = verbatimText_.find('\n', start);
    std::string_view line = std::string_view(verbatimText_).substr(start, end - start);
    if (end != std::string::npos && line.ends_with('\r')) line.remove_suffix(1);
    blocks_.push_back({placedEnd_, 0, {}});
    std::optional<int> unchanged;
    auto record = plainRecord(line, {kBodyFont, colors_.primaryText, 0, width_, true}, unchanged);
    y = placeText(std::move(record), unchanged, y, blocks_.size() > 1 ? kLineSeparator : QString());
    blocks_.back().bottom = y;
    if (end == std::string::npos) break;
    start = end + 1;
    verbatimLinesEnd_ = start;
  }
  endPlacing();
}

void AskContentView::layOutAnswer(std::string_view text, bool grown) {
  const std::size_t before = answerBlocks_.text().size();
  if (grown)
    answerBlocks_.extend(text);
  else
    answerBlocks_.update(text);
  const bool afresh = answerBlocks_.readAfresh();
  // The text as written laid out before, or the blocks kept, are another text's.
  if (afresh) letGoAside();
  if (answerBlocks_.shownAsWritten()) {
    if (shownLiteral_)
      layOutLiteral(answerBlocks_.text(), afresh ? 0 : literalBytes_);
    else
      catchUpLiteral(afresh ? std::nullopt : std::optional(kLiteralBytesPerStep + text.size() - before),
                     afresh || answerBlocks_.writtenForGood());
  } else if (shownLiteral_) {
    showMarkdown();
  }
  // The blocks follow the Markdown while they may be shown.
  if (!shownLiteral_) {
    layOutMarkdown();
  } else if (!answerBlocks_.writtenForGood()) {
    if (!aside_) aside_.emplace();
    swapAside();
    layOutMarkdown();
    swapAside();
  } else {
    letGoAside();
  }
}

void AskContentView::layOutMarkdown() {
  const std::size_t workBefore = layoutWork_;
  const auto& kept = answerBlocks_.unchangedMarkdown();
  const std::size_t unchanged = std::min(kept.blocks, blocks_.size());
  const auto& blocks = answerBlocks_.markdownBlocks();
  // An open list keeps the rows of the items that hold (a marker and a text each).
  bool widens = false;
  const std::size_t keptItems =
      unchanged < blocks.size() ? keptListItems(unchanged, blocks[unchanged], widens) : 0;
  double y = dropBlocksFrom(unchanged, 2 * keptItems);
  // The first text laid out again (in a list, the text after the first marker) keeps the bytes
  // the reader says it kept.
  const bool list = unchanged < blocks.size() && listItemCount(blocks[unchanged]) > 0;
  if (!list || keptItems == kept.items) knownSource_ = KnownSource{list ? 1U : 0U, kept.text};
  if (widens) {
    takeOutDroppedPieces();
    y = moveToWiderColumn(unchanged, keptItems);
    placedEnd_ = pieces_.size();
  }
  for (std::size_t i = unchanged; i < blocks.size(); ++i) {
    const std::size_t fromItem = i == unchanged ? keptItems : 0;
    if (fromItem == 0) {
      if (i > 0) y += kBlockSpacing;
      blocks_.push_back({placedEnd_, 0, {}});
    }
    y = addBlock(blocks[i], y, i > 0 ? kBlockSeparator : QString(), fromItem);
    blocks_.back().bottom = y;
  }
  endPlacing();
  // A list that goes on growing gets ready for a wider marker column with a few times this
  // step's work.
  if (keptItems > 0)
    prepareWiderColumn(unchanged, blocks[unchanged], kWiderColumnPace * (layoutWork_ - workBefore));
  endLayout();
}

AskContentView::~AskContentView() = default;
AskContentView::AskContentView(AskContentView&&) noexcept = default;
AskContentView& AskContentView::operator=(AskContentView&&) noexcept = default;

double AskContentView::addText(const QString& text, const QVector<QTextLayout::FormatRange>& formats,
                               std::vector<Piece::Link> links, const TextStyle& style, double y,
                               QString separator) {
  TextRecord record{
      .text = withLineSeparators(text), .formats = formats, .links = std::move(links), .style = style};
  return placeText(std::move(record), std::nullopt, y, std::move(separator));
}

double AskContentView::placeText(TextRecord record, std::optional<int> unchanged, double y, QString separator,
                                 std::size_t* untouched) {
  static_assert(std::is_nothrow_move_constructible_v<TextRecord>, "records dropped to be reused move");
  record.firstPiece = placedEnd_;
  const double top = y;
  // The runs kept from the text laid out before are in place already.
  double x = record.style.x;
  const int start = keepSettledRuns(record, unchanged, y, x, untouched);
  std::vector<Piece> runs;
  y = layOutRuns(record, record.style, start, x, y, top, runs);
  for (Piece& run : runs) putPiece(std::move(run));
  pieces_[record.firstPiece].separator = std::move(separator);
  record.pieceCount = placedEnd_ - record.firstPiece;
  blocks_.back().texts.push_back(std::move(record));
  return y;
}

double AskContentView::layOutRuns(const TextRecord& record, const TextStyle& style, int start, double x,
                                  double y, double top, std::vector<Piece>& into) {
  const auto& formats = record.formats;
  const QFont font = appFont(style.font);
  const int length = static_cast<int>(record.text.size());
  const std::size_t firstNew = into.size();
  // A run that leaves a line going on, or leaves out a line break, has one more after it (an
  // empty one at the text's end); the last run kept always has.
  for (bool more = true; more;) {
    const int runStart = start;
    auto run = style.wrap ? layOutWrappedRun(record.text, formats, font, style.width, start)
                          : layOutUnwrappedRun(record.text, formats, font, start, x > style.x);
    layoutWork_ += run.work;
    Piece piece;
    piece.frame = QRectF(x, y, style.wrap ? style.width : run.layout->maximumWidth(), run.height);
    // An unwrapped run leaves out the line break before the next: a copy puts it back.
    if (!style.wrap && start > 0 && record.text[start - 1] == QChar::LineSeparator)
      piece.separator = kLineSeparator;
    more = run.end < length || !run.endsRow || run.end > runStart + run.layout->text().size();
    piece.layout = std::move(run.layout);
    auto link = std::partition_point(record.links.begin(), record.links.end(),
                                     [start](const auto& l) { return l.start + l.length <= start; });
    for (; link != record.links.end() && link->start < run.end; ++link) {
      const int from = std::max(link->start, start);
      const int to = std::min(link->start + link->length, run.end);
      if (from < to) piece.links.push_back({from - start, to - from, link->url});
    }
    piece.runEnd = run.end;
    piece.settledThrough = run.settledThrough;
    piece.endsRow = run.endsRow;
    if (run.endsRow) {
      y += run.height;
      x = style.x;
    } else {
      x = piece.frame.right();
    }
    start = run.end;
    into.push_back(std::move(piece));
  }
  const double lineHeight = QFontMetricsF(font).height();
  if (y < top + lineHeight) {
    into.back().frame.setBottom(top + lineHeight);
    y = top + lineHeight;
  }
  for (std::size_t i = firstNew; i < into.size(); ++i) {
    into[i].position = into[i].frame.topLeft();
    into[i].color = style.color;
  }
  return y;
}

namespace {

// A text's characters, format ranges and links from some point on (offsets in the whole text).
struct AskTextTail {
  QStringView text;
  std::span<const QTextLayout::FormatRange> formats;
  std::span<const AskContentView::Piece::Link> links;
};

AskTextTail askTextTail(const QString& text, const QVector<QTextLayout::FormatRange>& formats,
                        const std::vector<AskContentView::Piece::Link>& links, int units,
                        qsizetype formatCount, std::size_t linkCount) {
  return {QStringView(text).mid(units),
          std::span(formats.constData(), static_cast<std::size_t>(formats.size()))
              .subspan(static_cast<std::size_t>(formatCount)),
          std::span(links).subspan(linkCount)};
}

// How much of the text `now` reads as `old` (characters, styles and links), both agreeing on
// their first `from` units and on the format ranges and links before their tails.
int unchangedThrough(const AskTextTail& old, const AskTextTail& now, int from) {
  const auto shorter = std::min(old.text.size(), now.text.size());
  int same = from + static_cast<int>(
                        std::mismatch(old.text.begin(), old.text.begin() + shorter, now.text.begin()).first -
                        old.text.begin());
  const auto limitTo = [&same](int at) { same = std::min(same, at); };
  const auto formatsEnd = std::min(old.formats.size(), now.formats.size());
  for (std::size_t i = 0; i < formatsEnd; ++i) {
    const auto& a = old.formats[i];
    const auto& b = now.formats[i];
    if (a.start != b.start || a.format != b.format) {
      limitTo(std::min(a.start, b.start));
      break;
    }
    if (a.length != b.length) limitTo(std::min(a.start + a.length, b.start + b.length));
  }
  if (old.formats.size() != now.formats.size())
    limitTo((old.formats.size() > formatsEnd ? old.formats : now.formats)[formatsEnd].start);
  const auto linksEnd = std::min(old.links.size(), now.links.size());
  for (std::size_t i = 0; i < linksEnd; ++i)
    if (!(old.links[i] == now.links[i])) limitTo(std::min(old.links[i].start, now.links[i].start));
  if (old.links.size() != now.links.size())
    limitTo((old.links.size() > linksEnd ? old.links : now.links)[linksEnd].start);
  return same;
}

// An inline reading as the layout takes it: UTF-16 text (line breaks as line separators) with
// its format ranges and links, offsets counted from `offset`.
struct AskInlineParts {
  QString text;
  QVector<QTextLayout::FormatRange> formats;
  std::vector<AskContentView::Piece::Link> links;
};

AskInlineParts askInlineParts(const ::tavrin::ask::InlineText& read, int offset) {
  // The runs are byte ranges; the layout counts UTF-16 units.
  AskInlineParts parts;
  for (const auto& run : read.runs) {
    const QString piece = QString::fromUtf8(read.text.data() + run.start, static_cast<qsizetype>(run.length));
    QTextLayout::FormatRange range;
    range.start = offset + static_cast<int>(parts.text.size());
    range.length = static_cast<int>(piece.size());
    if (run.strong) range.format.setFontWeight(QFont::DemiBold);
    if (run.emphasis) range.format.setFontItalic(true);
    if (run.code) range.format.setFontFamilies({QStringLiteral("monospace")});
    if (run.link) range.format.setFontUnderline(true);
    if (run.strong || run.emphasis || run.code || run.link) parts.formats.push_back(range);
    if (run.link) parts.links.push_back({range.start, range.length, *run.link});
    parts.text += piece;
  }
  parts.text = withLineSeparators(std::move(parts.text));
  return parts;
}

}  // namespace

int AskContentView::keepSettledRuns(const TextRecord& now, std::optional<int> unchanged, double& y, double& x,
                                    std::size_t* untouched) {
  if (untouched) *untouched = 0;
  if (reusableUsed_ >= reusable_.size()) return 0;
  // Dropped pieces that lie before this text's are not kept where they are.
  if (piecesInPlace_ && reusable_[reusableUsed_].firstPiece != placedEnd_) takeOutDroppedPieces();
  TextRecord& old = reusable_[reusableUsed_++];
  if (!unchanged) {
    if (!(old.style == now.style)) return 0;
    unchanged = unchangedThrough(askTextTail(old.text, old.formats, old.links, 0, 0, 0),
                                 askTextTail(now.text, now.formats, now.links, 0, 0, 0), 0);
  }
  if (piecesInPlace_) return keepRunsInPlace(old, now, *unchanged, y, x, untouched);
  int start = 0;
  for (std::size_t i = 0; i < old.pieceCount; ++i) {
    Piece& run = reusablePieces_[old.firstPiece + i];
    if (run.settledThrough > *unchanged) break;
    run.frame.moveTop(y);
    run.position = run.frame.topLeft();
    if (run.endsRow) {
      y += run.frame.height();
      x = now.style.x;
    } else {
      x = run.frame.right();
    }
    start = run.runEnd;
    putPiece(std::move(run));
    ++pieceMoves_;
  }
  return start;
}

// The runs that hold stay where they are: the first ones, as the text each needs unchanged grows
// from run to run. Only a text that moved up or down moves them.
int AskContentView::keepRunsInPlace(const TextRecord& old, const TextRecord& now, int unchanged, double& y,
                                    double& x, std::size_t* untouched) {
  std::size_t kept = old.pieceCount;
  while (kept > 0 && pieces_[old.firstPiece + kept - 1].settledThrough > unchanged) --kept;
  if (kept == 0) return 0;
  const double shift = y - pieces_[old.firstPiece].frame.top();
  for (std::size_t i = 0; shift != 0 && i < kept; ++i) {
    Piece& run = pieces_[old.firstPiece + i];
    run.frame.translate(0, shift);
    run.position = run.frame.topLeft();
    ++pieceMoves_;
  }
  if (untouched && shift == 0) *untouched = kept;
  const Piece& last = pieces_[old.firstPiece + kept - 1];
  if (last.endsRow) {
    y = last.frame.bottom();
    x = now.style.x;
  } else {
    x = last.frame.right();
    y = last.frame.top();
  }
  placedEnd_ += kept;
  return last.runEnd;
}

const AskContentView::SettledPlace& AskContentView::TextRecord::lastSettled() const {
  static const SettledPlace start;
  return settled.empty() ? start : settled.back();
}

AskContentView::TextRecord AskContentView::inlineRecord(std::string_view markdown, const TextStyle& style,
                                                        std::optional<int>& unchanged) {
  using namespace ::tavrin::ask;
  TextRecord* old = reusableUsed_ < reusable_.size() && reusable_[reusableUsed_].style == style &&
                            !reusable_[reusableUsed_].plain
                        ? &reusable_[reusableUsed_]
                        : nullptr;
  TextRecord record{.style = style};
  // A text that extends the source before the last settled place of the one laid out before is
  // read from there on; a text that closes what was left open before a place is read again
  // from an earlier place.
  if (old && extendsSettledSource(markdown, *old)) {
    record.settledSource = std::move(old->settledSource);
    record.settled = std::move(old->settled);
  }
  std::optional<GrowingInlineText> read;
  for (;;) {
    const SettledPlace& place = record.lastSettled();
    const std::string_view rest = markdown.substr(place.source);
    read = parseGrowingInlineMarkdown(rest, place.openings, place.source);
    textWork_ += rest.size();
    if (!read || !read->closesBefore) break;
    while (!record.settled.empty() && record.settled.back().source > *read->closesBefore)
      record.settled.pop_back();
    record.settledSource.resize(record.lastSettled().source);
  }
  if (!read)
    return {.text = withLineSeparators(
                QString::fromUtf8(markdown.data(), static_cast<qsizetype>(markdown.size()))),
            .style = style};
  const SettledPlace& place = record.lastSettled();
  auto tail = askInlineParts(read->inlineText, place.units);
  textWork_ += 2 * static_cast<std::size_t>(tail.text.size());
  if (old) {
    unchanged = unchangedThrough(
        askTextTail(old->text, old->formats, old->links, place.units, place.formats, place.links),
        {tail.text, std::span(tail.formats.constData(), static_cast<std::size_t>(tail.formats.size())),
         tail.links},
        place.units);
    // The text, formats and links before the place are the ones built before.
    record.text = std::move(old->text);
    record.formats = std::move(old->formats);
    record.links = std::move(old->links);
  }
  record.text.truncate(place.units);
  record.text += tail.text;
  record.formats.resize(place.formats);
  record.formats += tail.formats;
  record.links.resize(place.links);
  record.links.insert(record.links.end(), std::make_move_iterator(tail.links.begin()),
                      std::make_move_iterator(tail.links.end()));
  if (read->held >= kInlineSettledStep) {
    // The newly settled source is read once more on its own, to know how much of the text it makes.
    const std::string_view rest = markdown.substr(place.source, read->held);
    const auto parts = askInlineParts(*parseInlineMarkdown(rest), 0);
    textWork_ += rest.size() + static_cast<std::size_t>(parts.text.size());
    record.settledSource.append(rest);
    record.settled.push_back({place.source + rest.size(), place.units + static_cast<int>(parts.text.size()),
                              place.formats + parts.formats.size(), place.links + parts.links.size(),
                              std::move(read->openings)});
  }
  return record;
}

AskContentView::TextRecord AskContentView::plainRecord(std::string_view source, const TextStyle& style,
                                                       std::optional<int>& unchanged) {
  TextRecord* old = reusableUsed_ < reusable_.size() && reusable_[reusableUsed_].style == style &&
                            reusable_[reusableUsed_].plain
                        ? &reusable_[reusableUsed_]
                        : nullptr;
  TextRecord record{.style = style, .plain = true};
  if (old && extendsSettledSource(source, *old)) {
    record.settledSource = std::move(old->settledSource);
    record.settled = std::move(old->settled);
  }
  const int settledUnits = record.lastSettled().units;
  const std::string_view rest = source.substr(record.settledSource.size());
  // All but the last few bytes settle: a cut there never splits a character (it falls before a
  // character's first byte) nor a CR LF pair, so the settled start reads as it will in any longer text.
  std::size_t settling = rest.size() >= 8 ? rest.size() - 4 : 0;
  while (settling > 0 &&
         ((static_cast<unsigned char>(rest[settling]) & 0xC0) == 0x80 || rest[settling - 1] == '\r'))
    --settling;
  const auto convert = [](std::string_view bytes) {
    return withLineSeparators(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
  };
  const QString settled = convert(rest.substr(0, settling));
  const QString tail = settled + convert(rest.substr(settling));
  textWork_ += rest.size() + static_cast<std::size_t>(tail.size());
  if (old) {
    unchanged =
        unchangedThrough(askTextTail(old->text, {}, {}, settledUnits, 0, 0), {tail, {}, {}}, settledUnits);
    record.text = std::move(old->text);
  }
  record.text.truncate(settledUnits);
  record.text += tail;
  record.settledSource.append(rest.substr(0, settling));
  record.settled = {
      {.source = record.settledSource.size(), .units = settledUnits + static_cast<int>(settled.size())}};
  return record;
}

double AskContentView::addInline(std::string_view markdown, int font, const QColor& color, double x, double y,
                                 double width, QString separator) {
  std::optional<int> unchanged;
  auto record = inlineRecord(markdown, {font, color, x, width, true}, unchanged);
  return placeText(std::move(record), unchanged, y, std::move(separator));
}

double AskContentView::addBlock(const Block& block, double y, const QString& separator,
                                std::size_t fromItem) {
  return std::visit(
      [&](const auto& value) -> double {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Block::Paragraph>) {
          return addInline(value.text, kBodyFont, colors_.primaryText, 0, y, width_, separator);
        } else if constexpr (std::is_same_v<T, Block::Heading>) {
          return addInline(value.text, headingFontToken(value.level), colors_.primaryText, 0, y, width_,
                           separator);
        } else if constexpr (std::is_same_v<T, Block::UnorderedList> ||
                             std::is_same_v<T, Block::OrderedList>) {
          return addListItems(block, y, separator, fromItem);
        } else if constexpr (std::is_same_v<T, Block::BlockQuote>) {
          const double bottom = addInline(value.text, kBodyFont, colors_.primaryText, 1 + kQuoteGap, y,
                                          width_ - 1 - kQuoteGap, separator);
          Piece bar;
          bar.fill = QRectF(0, y, 1, bottom - y);
          bar.color = colors_.rule;
          bar.radius = 1;
          putPiece(std::move(bar));
          return bottom;
        } else if constexpr (std::is_same_v<T, Block::Code>) {
          Piece box;
          box.color = colors_.codeBackground;
          box.radius = 8;
          const std::size_t boxIndex = placedEnd_;
          putPiece(std::move(box));
          std::optional<int> unchanged;
          auto record =
              plainRecord(value.text, {kCodeFont, colors_.primaryText, kCodePadding, 0, false}, unchanged);
          std::size_t untouched = 0;
          const double bottom =
              placeText(std::move(record), unchanged, y + kCodePadding, separator, &untouched) + kCodePadding;
          pieces_[boxIndex].fill = QRectF(0, y, width_, bottom - y);
          // The code's pieces scroll sideways together, under its first piece's index. Each one's
          // clip reaches from the box's top to a padding below it, so that together they cover the
          // box and the pieces that stay as they were keep theirs as the box grows.
          const double clipRight = width_ - kCodePadding;
          for (std::size_t i = boxIndex + 1 + untouched; i < placedEnd_; ++i) {
            Piece& piece = pieces_[i];
            piece.clip =
                QRectF(QPointF(kCodePadding, y), QPointF(clipRight, piece.frame.bottom() + kCodePadding));
            piece.scrollKey = static_cast<int>(boxIndex + 1);
            piece.widestRight =
                std::max(i == boxIndex + 1 ? clipRight : pieces_[i - 1].widestRight, piece.frame.right());
            ++pieceMoves_;
          }
          pieces_[boxIndex + 1].overflow = pieces_[placedEnd_ - 1].widestRight - clipRight;
          return bottom;
        } else if constexpr (std::is_same_v<T, Block::Literal>) {
          std::optional<int> unchanged;
          auto record = plainRecord(value.text, {kBodyFont, colors_.primaryText, 0, width_, true}, unchanged);
          return placeText(std::move(record), unchanged, y, separator);
        } else {
          Piece rule;
          rule.fill = QRectF(0, y, width_, 1);
          rule.color = colors_.rule;
          putPiece(std::move(rule));
          return y + 1;
        }
      },
      block.value);
}

void AskContentView::paint(QPainter& painter, const QPointF& origin,
                           const AskContentInteraction& interaction) const {
  const bool selected = interaction.selection && !interaction.selection->isEmpty();
  const AskTextPosition start = selected ? interaction.selection->start() : AskTextPosition{-1, 0};
  const AskTextPosition end = selected ? interaction.selection->end() : AskTextPosition{-1, 0};
  const std::optional<QRectF> shown =
      painter.hasClipping() ? std::optional(painter.clipBoundingRect().translated(-origin)) : std::nullopt;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const Piece& piece = pieces_[i];
    const int index = static_cast<int>(i);
    const QRectF area = piece.layout ? piece.frame : piece.fill;
    if (shown && (area.bottom() < shown->top() || area.top() > shown->bottom())) continue;
    painter.save();
    if (!piece.clip.isEmpty()) painter.setClipRect(piece.clip.translated(origin), Qt::IntersectClip);
    if (piece.layout) {
      QVector<QTextLayout::FormatRange> highlight;
      if (selected && start.piece <= index && index <= end.piece) {
        const int from = index == start.piece ? start.offset : 0;
        const int to = index == end.piece ? end.offset : textLength(index);
        QTextLayout::FormatRange range;
        range.start = from;
        range.length = to - from;
        range.format.setBackground(colors_.selection);
        if (range.length > 0) highlight.push_back(range);
      }
      painter.setPen(piece.color);
      const QPointF shift(-scrollOf(interaction.codeScroll, index), 0);
      piece.layout->draw(&painter, origin + piece.position + shift, highlight);
    } else {
      painter.setPen(Qt::NoPen);
      painter.setBrush(piece.color);
      painter.drawRoundedRect(piece.fill.translated(origin), piece.radius, piece.radius);
    }
    painter.restore();
  }
}

int AskContentView::textLength(int piece) const {
  return static_cast<int>(pieces_[static_cast<std::size_t>(piece)].layout->text().size());
}

double AskContentView::scrollOf(const std::map<int, double>& codeScroll, int piece) const {
  const int key = std::max(pieces_[static_cast<std::size_t>(piece)].scrollKey, piece);
  const auto found = codeScroll.find(key);
  return found == codeScroll.end()
             ? 0
             : std::clamp(found->second, 0.0, pieces_[static_cast<std::size_t>(key)].overflow);
}

std::optional<AskTextPosition> AskContentView::positionAt(const QPointF& point,
                                                          const std::map<int, double>& codeScroll) const {
  // Within a row: the text nearest sideways (a list row has its marker and its item).
  std::optional<int> nearest;
  double nearestDistance = std::numeric_limits<double>::infinity();
  std::optional<int> last;
  std::optional<int> below;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const Piece& piece = pieces_[i];
    if (!piece.layout) continue;
    last = static_cast<int>(i);
    const QRectF frame = piece.frame.translated(-scrollOf(codeScroll, static_cast<int>(i)), 0);
    if (point.y() < frame.top() && !below) below = static_cast<int>(i);
    if (point.y() < frame.top() || point.y() >= frame.bottom()) continue;
    const double distance = point.x() < frame.left()    ? frame.left() - point.x()
                            : point.x() > frame.right() ? point.x() - frame.right()
                                                        : 0;
    if (distance < nearestDistance) {
      nearestDistance = distance;
      nearest = static_cast<int>(i);
    }
  }
  if (!last) return std::nullopt;
  if (!nearest) {
    if (below) return AskTextPosition{*below, 0};
    return AskTextPosition{*last, textLength(*last)};
  }
  const Piece& piece = pieces_[static_cast<std::size_t>(*nearest)];
  const QPointF local = point - piece.position + QPointF(scrollOf(codeScroll, *nearest), 0);
  const QTextLine line = askContentLineAt(*piece.layout, local.y());
  return AskTextPosition{*nearest, line.xToCursor(local.x())};
}

AskTextSelection AskContentView::wordAt(const AskTextPosition& position) const {
  // As a screen reader reads it: ICU's words, which Chinese, Japanese and Thai have too.
  const QString text = pieces_[static_cast<std::size_t>(position.piece)].layout->text();
  const QStringView units(text);
  const foundation::TextRange word =
      foundation::wordAround(std::u16string_view(units.utf16(), static_cast<std::size_t>(units.size())),
                             static_cast<std::size_t>(std::max(position.offset, 0)));
  return {{position.piece, static_cast<int>(word.location)}, {position.piece, static_cast<int>(word.end())}};
}

std::optional<AskTextSelection> AskContentView::everything() const {
  std::optional<AskTextSelection> all;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    if (!pieces_[i].layout) continue;
    const int index = static_cast<int>(i);
    if (!all) all = AskTextSelection{{index, 0}, {index, 0}};
    all->focus = {index, textLength(index)};
  }
  return all;
}

QString AskContentView::selectedText(const AskTextSelection& selection) const {
  const AskTextPosition start = selection.start();
  const AskTextPosition end = selection.end();
  QString out;
  for (int i = std::max(start.piece, 0); i <= end.piece && i < static_cast<int>(pieces_.size()); ++i) {
    const Piece& piece = pieces_[static_cast<std::size_t>(i)];
    if (!piece.layout) continue;
    if (i > start.piece) out += piece.separator;
    const int from = i == start.piece ? start.offset : 0;
    const int to = i == end.piece ? end.offset : textLength(i);
    out += piece.layout->text().mid(from, std::max(to - from, 0));
  }
  return out.replace(QChar::LineSeparator, QLatin1Char('\n'));
}

std::optional<std::string> AskContentView::linkAt(const QPointF& point) const {
  for (const Piece& piece : pieces_) {
    if (piece.links.empty() || !piece.frame.contains(point)) continue;
    const QPointF local = point - piece.position;
    const QTextLine line = askContentLineAt(*piece.layout, local.y());
    if (local.y() < line.y() || local.x() < 0 || local.x() > line.naturalTextWidth()) return std::nullopt;
    const int at = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
    for (const auto& link : piece.links)
      if (at >= link.start && at < link.start + link.length) return link.url;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<int> AskContentView::codeBoxAt(const QPointF& point) const {
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const Piece& piece = pieces_[i];
    if (piece.layout && !piece.clip.isEmpty() &&
        piece.clip.adjusted(-kCodePadding, 0, kCodePadding, 0).contains(point))
      return piece.scrollKey;
  }
  return std::nullopt;
}

double AskContentView::codeScrollLimit(int piece) const {
  if (piece < 0 || piece >= static_cast<int>(pieces_.size())) return 0;
  return pieces_[static_cast<std::size_t>(piece)].overflow;
}

}  // namespace tavrin::ui::ask
