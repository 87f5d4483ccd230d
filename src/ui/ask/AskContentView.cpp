#include "ui/ask/AskContentView.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <limits>

#include "ask/InlineMarkdown.h"
#include "ui/ask/AskAnswerRules.h"
#include "ui/design/AppPalette.h"

namespace tavrin::ui::ask {

namespace {

using Block = ::tavrin::ask::AskContentBlock;

constexpr double kBlockSpacing = 12;
constexpr double kListRowSpacing = 6;
constexpr double kMarkerGap = 8;
constexpr double kMarkerMinWidth = 16;
constexpr double kQuoteGap = 10;
constexpr double kCodePadding = 12;

QFont contentFont(int token) { return appFont(token); }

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

void AskContentView::update(std::string_view text) {
  if (verbatim_)
    layOutVerbatim(text);
  else
    layOutAnswer(text);
  height_ = blocks_.empty() ? 0 : blocks_.back().bottom;
}

double AskContentView::dropBlocksFrom(std::size_t block) {
  if (block < blocks_.size()) {
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(blocks_[block].firstPiece), pieces_.end());
    blocks_.resize(block);
  }
  return blocks_.empty() ? 0 : blocks_.back().bottom;
}

// One text piece per line: the finished lines of a text that grows keep their layouts.
void AskContentView::layOutVerbatim(std::string_view text) {
  const bool extends = !blocks_.empty() && text.size() >= verbatimText_.size() &&
                       text.substr(0, verbatimText_.size()) == verbatimText_;
  double y = dropBlocksFrom(extends ? blocks_.size() - 1 : 0);
  if (extends) {
    verbatimText_.append(text.substr(verbatimText_.size()));
  } else {
    verbatimText_.assign(text);
    verbatimLinesEnd_ = 0;
  }
  for (std::size_t start = verbatimLinesEnd_;;) {
    const auto end = verbatimText_.find('\n', start);
    std::string_view line = std::string_view(verbatimText_).substr(start, end - start);
    if (end != std::string::npos && line.ends_with('\r')) line.remove_suffix(1);
    blocks_.push_back({pieces_.size(), 0});
    y = addText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())), {}, contentFont(4),
                colors_.primaryText, 0, y, width_, true, blocks_.size() > 1 ? kLineSeparator : QString());
    blocks_.back().bottom = y;
    if (end == std::string::npos) break;
    start = end + 1;
    verbatimLinesEnd_ = start;
  }
}

void AskContentView::layOutAnswer(std::string_view text) {
  const std::size_t unchanged = std::min(answerBlocks_.update(text), blocks_.size());
  const auto& blocks = answerBlocks_.blocks();
  double y = dropBlocksFrom(unchanged);
  for (std::size_t i = unchanged; i < blocks.size(); ++i) {
    if (i > 0) y += kBlockSpacing;
    blocks_.push_back({pieces_.size(), 0});
    y = addBlock(blocks[i], y, i > 0 ? kBlockSeparator : QString());
    blocks_.back().bottom = y;
  }
}

AskContentView::~AskContentView() = default;
AskContentView::AskContentView(AskContentView&&) noexcept = default;
AskContentView& AskContentView::operator=(AskContentView&&) noexcept = default;

double AskContentView::addText(const QString& text, const QVector<QTextLayout::FormatRange>& formats,
                               const QFont& font, const QColor& color, double x, double y, double width,
                               bool wrap, QString separator) {
  auto layout = std::make_unique<QTextLayout>(withLineSeparators(text), font);
  QTextOption option;
  option.setWrapMode(wrap ? askTextWrapMode(text) : QTextOption::NoWrap);
  layout->setTextOption(option);
  layout->setFormats(formats);
  const double height = std::max(layOutTextLines(*layout, wrap ? std::optional(width) : std::nullopt),
                                 QFontMetricsF(font).height());
  Piece piece;
  piece.frame = QRectF(x, y, wrap ? width : layout->maximumWidth(), height);
  piece.layout = std::move(layout);
  piece.position = QPointF(x, y);
  piece.color = color;
  piece.separator = std::move(separator);
  pieces_.push_back(std::move(piece));
  return y + height;
}

double AskContentView::addInline(std::string_view markdown, const QFont& font, const QColor& color, double x,
                                 double y, double width, QString separator) {
  const auto parsed = ::tavrin::ask::parseInlineMarkdown(markdown);
  if (!parsed)
    return addText(QString::fromUtf8(markdown.data(), static_cast<qsizetype>(markdown.size())), {}, font,
                   color, x, y, width, true, std::move(separator));
  // The runs are byte ranges; the layout counts UTF-16 units.
  QString text;
  QVector<QTextLayout::FormatRange> formats;
  std::vector<Piece::Link> links;
  for (const auto& run : parsed->runs) {
    const QString piece =
        QString::fromUtf8(parsed->text.data() + run.start, static_cast<qsizetype>(run.length));
    QTextLayout::FormatRange range;
    range.start = static_cast<int>(text.size());
    range.length = static_cast<int>(piece.size());
    if (run.strong) range.format.setFontWeight(QFont::DemiBold);
    if (run.emphasis) range.format.setFontItalic(true);
    if (run.code) range.format.setFontFamilies({QStringLiteral("monospace")});
    if (run.link) range.format.setFontUnderline(true);
    if (run.strong || run.emphasis || run.code || run.link) formats.push_back(range);
    if (run.link) links.push_back({range.start, range.length, *run.link});
    text += piece;
  }
  const double bottom = addText(text, formats, font, color, x, y, width, true, std::move(separator));
  pieces_.back().links = std::move(links);
  return bottom;
}

double AskContentView::addBlock(const Block& block, double y, const QString& separator) {
  const QFont body = contentFont(4);
  return std::visit(
      [&](const auto& value) -> double {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Block::Paragraph>) {
          return addInline(value.text, body, colors_.primaryText, 0, y, width_, separator);
        } else if constexpr (std::is_same_v<T, Block::Heading>) {
          return addInline(value.text, contentFont(headingFontToken(value.level)), colors_.primaryText, 0, y,
                           width_, separator);
        } else if constexpr (std::is_same_v<T, Block::UnorderedList> ||
                             std::is_same_v<T, Block::OrderedList>) {
          const auto markers = listMarkers(block);
          const QFont markerFont = contentFont(5);
          double markerWidth = kMarkerMinWidth;
          for (const auto& marker : markers)
            markerWidth = std::max(markerWidth, QFontMetricsF(markerFont).horizontalAdvance(marker));
          const double textX = markerWidth + kMarkerGap;
          double rowY = y;
          for (std::size_t i = 0; i < value.items.size(); ++i) {
            if (i > 0) rowY += kListRowSpacing;
            const double markerX = markerWidth - QFontMetricsF(markerFont).horizontalAdvance(markers[i]);
            addText(markers[i], {}, markerFont, colors_.secondaryText, markerX, rowY, markerWidth, false,
                    i > 0 ? kLineSeparator : separator);
            rowY = addInline(value.items[i], body, colors_.primaryText, textX, rowY, width_ - textX,
                             QStringLiteral(" "));
          }
          return rowY;
        } else if constexpr (std::is_same_v<T, Block::BlockQuote>) {
          const double bottom = addInline(value.text, body, colors_.primaryText, 1 + kQuoteGap, y,
                                          width_ - 1 - kQuoteGap, separator);
          Piece bar;
          bar.fill = QRectF(0, y, 1, bottom - y);
          bar.color = colors_.rule;
          bar.radius = 1;
          pieces_.push_back(std::move(bar));
          return bottom;
        } else if constexpr (std::is_same_v<T, Block::Code>) {
          Piece box;
          box.color = colors_.codeBackground;
          box.radius = 8;
          const std::size_t boxIndex = pieces_.size();
          pieces_.push_back(std::move(box));
          const double bottom =
              addText(QString::fromUtf8(value.text.data(), static_cast<qsizetype>(value.text.size())), {},
                      contentFont(15), colors_.primaryText, kCodePadding, y + kCodePadding, 0, false,
                      separator) +
              kCodePadding;
          const QRectF frame(0, y, width_, bottom - y);
          pieces_[boxIndex].fill = frame;
          Piece& code = pieces_.back();
          code.clip = frame.adjusted(kCodePadding, 0, -kCodePadding, 0);
          code.overflow = std::max(code.frame.width() - code.clip.width(), 0.0);
          return bottom;
        } else if constexpr (std::is_same_v<T, Block::Literal>) {
          return addText(QString::fromUtf8(value.text.data(), static_cast<qsizetype>(value.text.size())), {},
                         body, colors_.primaryText, 0, y, width_, true, separator);
        } else {
          Piece rule;
          rule.fill = QRectF(0, y, width_, 1);
          rule.color = colors_.rule;
          pieces_.push_back(std::move(rule));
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
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const Piece& piece = pieces_[i];
    const int index = static_cast<int>(i);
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
      const QPointF shift(-std::clamp(scrollOf(interaction.codeScroll, index), 0.0, piece.overflow), 0);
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

double AskContentView::scrollOf(const std::map<int, double>& codeScroll, int piece) {
  const auto found = codeScroll.find(piece);
  return found == codeScroll.end() ? 0 : found->second;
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
    const QRectF& frame = piece.frame;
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
  const double scroll = std::clamp(scrollOf(codeScroll, *nearest), 0.0, piece.overflow);
  const QPointF local = point - piece.position + QPointF(scroll, 0);
  const QTextLine line = askContentLineAt(*piece.layout, local.y());
  return AskTextPosition{*nearest, line.xToCursor(local.x())};
}

AskTextSelection AskContentView::wordAt(const AskTextPosition& position) const {
  const QString text = pieces_[static_cast<std::size_t>(position.piece)].layout->text();
  if (text.isEmpty()) return {position, position};
  // The character after the position, or the last one at the end.
  const int at = std::min(position.offset, static_cast<int>(text.size()) - 1);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(at + 1);
  int start = finder.toPreviousBoundary();
  finder.setPosition(at);
  int end = finder.toNextBoundary();
  if (start < 0) start = 0;
  if (end < 0) end = static_cast<int>(text.size());
  return {{position.piece, start}, {position.piece, end}};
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
      return static_cast<int>(i);
  }
  return std::nullopt;
}

double AskContentView::codeScrollLimit(int piece) const {
  if (piece < 0 || piece >= static_cast<int>(pieces_.size())) return 0;
  return pieces_[static_cast<std::size_t>(piece)].overflow;
}

}  // namespace tavrin::ui::ask
