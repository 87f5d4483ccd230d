#include "ui/ask/AskContentView.h"

#include <QFontMetricsF>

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

}  // namespace

AskContentColors AskContentColors::pill() {
  const QColor secondary = design::AppPalette::pillTextSecondary().dark;
  QColor code = design::AppPalette::pillControlBackground().dark;
  code.setAlphaF(0.72f);
  QColor rule = secondary;
  rule.setAlphaF(0.42f);
  return {design::AppPalette::pillTextPrimary().dark, secondary, code, rule};
}

AskContentView::AskContentView(std::string_view text, std::optional<backend::TavrinAskDraftKind> kind,
                               double width, AskContentColors colors)
    : width_(width), colors_(std::move(colors)) {
  const auto layout = askContentLayout(text, kind);
  if (layout.verbatim) {
    height_ = addText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), {}, contentFont(4),
                      colors_.primaryText, 0, 0, width_, true);
    return;
  }
  double y = 0;
  for (std::size_t i = 0; i < layout.blocks.size(); ++i) {
    if (i > 0) y += kBlockSpacing;
    y = addBlock(layout.blocks[i], y);
  }
  height_ = y;
}

AskContentView::~AskContentView() = default;
AskContentView::AskContentView(AskContentView&&) noexcept = default;
AskContentView& AskContentView::operator=(AskContentView&&) noexcept = default;

double AskContentView::addText(const QString& text, const QVector<QTextLayout::FormatRange>& formats,
                               const QFont& font, const QColor& color, double x, double y, double width,
                               bool wrap) {
  auto layout = std::make_unique<QTextLayout>(withLineSeparators(text), font);
  QTextOption option;
  option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  layout->setTextOption(option);
  layout->setFormats(formats);
  const double height = layOutTextLines(*layout, wrap ? std::optional(width) : std::nullopt);
  Piece piece;
  piece.layout = std::move(layout);
  piece.position = QPointF(x, y);
  piece.color = color;
  pieces_.push_back(std::move(piece));
  return y + std::max(height, QFontMetricsF(font).height());
}

double AskContentView::addInline(std::string_view markdown, const QFont& font, const QColor& color, double x,
                                 double y, double width) {
  const auto parsed = ::tavrin::ask::parseInlineMarkdown(markdown);
  if (!parsed)
    return addText(QString::fromUtf8(markdown.data(), static_cast<qsizetype>(markdown.size())), {}, font,
                   color, x, y, width, true);
  // The runs are byte ranges; the layout counts UTF-16 units.
  QString text;
  QVector<QTextLayout::FormatRange> formats;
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
    text += piece;
  }
  return addText(text, formats, font, color, x, y, width, true);
}

double AskContentView::addBlock(const Block& block, double y) {
  const QFont body = contentFont(4);
  return std::visit(
      [&](const auto& value) -> double {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Block::Paragraph>) {
          return addInline(value.text, body, colors_.primaryText, 0, y, width_);
        } else if constexpr (std::is_same_v<T, Block::Heading>) {
          return addInline(value.text, contentFont(headingFontToken(value.level)), colors_.primaryText, 0, y,
                           width_);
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
            addText(markers[i], {}, markerFont, colors_.secondaryText, markerX, rowY, markerWidth, false);
            rowY = addInline(value.items[i], body, colors_.primaryText, textX, rowY, width_ - textX);
          }
          return rowY;
        } else if constexpr (std::is_same_v<T, Block::BlockQuote>) {
          const double bottom =
              addInline(value.text, body, colors_.primaryText, 1 + kQuoteGap, y, width_ - 1 - kQuoteGap);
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
                      contentFont(15), colors_.primaryText, kCodePadding, y + kCodePadding, 0, false) +
              kCodePadding;
          const QRectF frame(0, y, width_, bottom - y);
          pieces_[boxIndex].fill = frame;
          pieces_.back().clip = frame.adjusted(kCodePadding, 0, -kCodePadding, 0);
          return bottom;
        } else if constexpr (std::is_same_v<T, Block::Literal>) {
          return addText(QString::fromUtf8(value.text.data(), static_cast<qsizetype>(value.text.size())), {},
                         body, colors_.primaryText, 0, y, width_, true);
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

void AskContentView::paint(QPainter& painter, const QPointF& origin) const {
  for (const auto& piece : pieces_) {
    painter.save();
    if (!piece.clip.isEmpty()) painter.setClipRect(piece.clip.translated(origin), Qt::IntersectClip);
    if (piece.layout) {
      painter.setPen(piece.color);
      piece.layout->draw(&painter, origin + piece.position);
    } else {
      painter.setPen(Qt::NoPen);
      painter.setBrush(piece.color);
      painter.drawRoundedRect(piece.fill.translated(origin), piece.radius, piece.radius);
    }
    painter.restore();
  }
}

}  // namespace tavrin::ui::ask
