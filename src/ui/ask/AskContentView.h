#pragma once
// An Ask text laid out for drawing at a given width: a draft (or a text without a kind) as
// one verbatim text, an answer as its blocks (paragraphs and headings with their inline
// styles, lists with right-aligned markers, quotes with a bar, code in a rounded box whose
// long lines never wrap, rules). The pill draws it with QPainter inside its answer card.
// Sizes are logical pixels. Main thread (text layout).

#include <QColor>
#include <QPainter>
#include <QTextLayout>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ask/AskContentBlock.h"
#include "backend/TavrinAskDraft.h"

namespace tavrin::ui::ask {

// The colour roles of one place an answer is drawn.
struct AskContentColors {
  QColor primaryText;
  QColor secondaryText;
  QColor codeBackground;
  QColor rule;
  // The dark answer card's colours.
  static AskContentColors pill();
};

class AskContentView {
 public:
  AskContentView(std::string_view text, std::optional<backend::TavrinAskDraftKind> kind, double width,
                 AskContentColors colors);
  ~AskContentView();
  AskContentView(AskContentView&&) noexcept;
  AskContentView& operator=(AskContentView&&) noexcept;

  double height() const { return height_; }
  // Draws with the content's top-left corner at `origin`; code boxes clip their long lines.
  void paint(QPainter& painter, const QPointF& origin) const;

  // One drawn piece: a text layout at a position, or a filled rounded rectangle.
  struct Piece {
    std::unique_ptr<QTextLayout> layout;  // none: a fill
    QPointF position;
    QRectF fill;
    QColor color;
    double radius = 0;
    QRectF clip;  // empty: no clip
  };
  const std::vector<Piece>& pieces() const { return pieces_; }

 private:
  double addText(const QString& text, const QVector<QTextLayout::FormatRange>& formats, const QFont& font,
                 const QColor& color, double x, double y, double width, bool wrap);
  double addInline(std::string_view markdown, const QFont& font, const QColor& color, double x, double y,
                   double width);
  double addBlock(const ::tavrin::ask::AskContentBlock& block, double y);

  double width_ = 0;
  double height_ = 0;
  AskContentColors colors_;
  std::vector<Piece> pieces_;
};

}  // namespace tavrin::ui::ask
