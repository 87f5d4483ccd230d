#pragma once
// Drawing helpers shared by the pill's painters: fonts by pixel size (a point of the
// layout is one logical pixel), the pill's named colours, tinted symbols, a spinner, and
// rounded shapes. Main thread (Qt painting).

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <string_view>
#include <vector>

#include "ui/ask/AskAnswerRules.h"
#include "ui/pill/PillContent.h"

namespace tavrin::ui::pill {

QFont pillFont(double pixelSize, QFont::Weight weight = QFont::Normal);
QColor pillColor(PillColor color, double opacity = 1);
QColor whiteAt(double opacity);
QColor greyAt(int level, double opacity = 1);

// `name` from the symbol table, `pixelSize` square, tinted, centred in `box`.
void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, double pixelSize,
                const QColor& tint);
// An indeterminate spinner of `diameter`, turned by `seconds`.
void drawSpinner(QPainter& painter, const QPointF& centre, double diameter, const QColor& tint,
                 double seconds);
void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& fill);
// A 1-point stroke inside `rect`'s rounded edge.
void strokeRoundedInside(QPainter& painter, const QRectF& rect, double radius, const QColor& stroke);
// A soft shadow under a rounded shape: `opacity` spread over `radius`, moved down by `dy`.
void drawSoftShadow(QPainter& painter, const QRectF& rect, double cornerRadius, double opacity, double radius,
                    double dy);
// Text in `box` on one line, aligned by `flags`: too long, it first shrinks (down to
// `minimumScale` of its size), then is elided.
void drawLine(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
              const QColor& color, int flags = Qt::AlignVCenter | Qt::AlignLeft, double minimumScale = 1);
// The scale at which `text` fits `width`, never below `minimumScale`; 1 when it fits.
double shrinkScale(const QString& text, const QFont& font, double width, double minimumScale);
double textWidth(const QString& text, const QFont& font);
// A key hint such as "Esc" or "Enter" starting at `leftCentre`; returns its width.
double drawKeyChip(QPainter& painter, const QPointF& leftCentre, const QString& key, const QColor& text,
                   const QColor& fill);
// A footer button's label and key chip (none when `key` is empty), centred in `button`.
void drawFooterLabel(QPainter& painter, const QRectF& button, const QString& title, const QColor& titleColor,
                     const QString& key, const QColor& keyText, const QColor& keyFill);
// The height `text` takes wrapped at `width` (word boundaries).
double wrappedHeight(const QString& text, const QFont& font, double width);

// `text` laid out at `width` as the Ask answer view lays out its wrapped text: lines break at
// word boundaries, a word too long for a line (a folder's path) breaks inside, and every line
// break is kept. Costs time linear in the text's length.
struct WrappedText {
  std::vector<ask::WrappedLineRun> runs;
  double height = 0;
};
WrappedText wrapText(const QString& text, const QFont& font, double width);
// Draws `text` with its first line's top-left corner at `topLeft`.
void drawWrapped(QPainter& painter, const WrappedText& text, const QPointF& topLeft, const QColor& color);

}  // namespace tavrin::ui::pill
