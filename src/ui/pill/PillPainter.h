#pragma once
// Draws the pill's 494 x 494 canvas from the model's drawn state and presented values:
// the callout card, the command notch, the live preview, the surface with its content, and
// the error card. Each paint also records where clicks act (hit regions), the parts it drew,
// which the panel makes its input region, and what a screen reader meets of them (elements).
// Main thread (Qt painting).

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QRegion>
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "ui/ask/AskContentView.h"
#include "ui/pill/PillElement.h"
#include "ui/pill/PillModel.h"
#include "ui/pill/PillPaintKit.h"

namespace tavrin::ui::pill {

// Where a click acts, and what it does.
struct PillHitRegion {
  enum class Kind { button, card, statusRow, container };
  Kind kind;
  QRectF rect;
  std::function<void(PillModel&)> action;
};

class PillPainter {
 public:
  explicit PillPainter(const PillModel& model) : model_(model) {}

  void paint(QPainter& painter);
  // What the outline of the painted pixels follows while the answer card shows: the card's
  // presented size and opacities. Its opaque surface holds the text, so the streaming answer
  // never changes the outline and a window without a compositor need not measure it again.
  // None in every other state, where the content may reach past a see-through surface.
  using OutlineKey = std::array<double, 6>;
  std::optional<OutlineKey> outlineKey() const;
  const std::vector<PillHitRegion>& hitRegions() const { return hits_; }
  // The buttons and texts of the last paint, in reading order.
  const std::vector<PillElement>& elements() const { return elements_; }
  // The drawn container, callout and notch, in canvas coordinates.
  QRegion drawnRegion() const { return drawn_; }
  QRectF containerRect() const { return container_; }
  // How far a capped error card's text is scrolled, and how far it can scroll at most (from
  // the last paint), in points.
  void setErrorBodyScroll(double points) { errorBodyScroll_ = points; }
  double errorBodyScrollLimit() const { return errorBodyScrollLimit_; }
  // How far the transcribing row's wrapped message is scrolled, and how far it can scroll at
  // most (from the last paint; 0 while it fits the row).
  void setStatusRowScroll(double points) { statusRowScroll_ = points; }
  double statusRowScrollLimit() const { return statusRowScrollLimit_; }
  // How far the answer card's body is scrolled, and how far it can scroll at most (from the
  // last paint).
  void setAnswerBodyScroll(double points) { answerBodyScroll_ = points; }
  double answerBodyScrollLimit() const { return answerBodyScrollLimit_; }
  // What the user did to the answer's text: its selection and its code boxes scrolled sideways.
  void setAnswerInteraction(ask::AskContentInteraction interaction) {
    answerInteraction_ = std::move(interaction);
  }
  // Where the pointer is (none: outside) and whether a press holds it: the card's buttons
  // and segments show their hover and press feedback there.
  void setPointer(std::optional<QPointF> point, bool pressed) {
    pointer_ = point;
    pointerPressed_ = pressed;
  }
  // The answer text as last drawn, none when the last paint showed none; its top-left corner
  // on the canvas, and the visible area of the body it is drawn in.
  const ask::AskContentView* answerContent() const { return answerViewShown_ ? &*answerView_ : nullptr; }
  // Lets go of the answer's laid-out text, with every layout it kept (the card closed).
  void forgetAnswerView() {
    answerView_.reset();
    answerViewShown_ = false;
  }
  // Whether the answer's laid-out text has work left that later paints go on with.
  bool answerViewSettling() const { return answerView_ && !answerView_->settled(); }
  QPointF answerContentOrigin() const { return answerViewOrigin_; }
  QRectF answerTextArea() const { return answerTextArea_; }

  // The error card's laid-out height for `error` (the pill's height while it shows).
  static double errorCardHeight(const app::PillErrorState& error);
  // The scale the transcribing row draws its progress `message` at: 1 when it fits, else
  // shrunk to fit but to no less than 0.75.
  static double statusMessageScale(const QString& message);
  // A message too long for the row even at 0.75 (a failure's reason) is not cut but wrapped at
  // its own size (a word too long for a line broken inside), and the row grows to this height
  // for it, up to the tallest pill, past which it scrolls; none when it fits one line.
  static std::optional<double> statusRowHeight(const QString& message);
  // The live preview's line count and text height for `text` (trimmed).
  struct PreviewMeasure {
    int lines = 1;
    double height = 0;
  };
  static PreviewMeasure measurePreview(const QString& text);

 private:
  double presented(PillField field, double fallback) const;
  double presented(PillChannel channel, double fallback) const;
  void paintSurface(QPainter& painter, const QRectF& surface);
  void paintContent(QPainter& painter, const QRectF& surface);
  void paintStatusRow(QPainter& painter, const QRectF& surface, const StatusRow& row);
  void paintCaptureRow(QPainter& painter, const QRectF& surface);
  void paintGlyph(QPainter& painter, const QRectF& box);
  void paintBars(QPainter& painter, const QRectF& box, bool compact);
  void paintStopButton(QPainter& painter, const QRectF& box, double opacity);
  void paintCancelButton(QPainter& painter, const QRectF& box, double opacity);
  void paintIconLayer(QPainter& painter, const QRectF& surface);
  void paintPreview(QPainter& painter, const QRectF& panel);
  void paintNotch(QPainter& painter, const QRectF& container);
  // The callout above `top` (the pill stack's top edge); returns the card's rectangle.
  QRectF paintCallout(QPainter& painter, CalloutCard card, double top, double opacity);
  QRectF paintNoticeCard(QPainter& painter, const NoticeCard& card, double bottom, double opacity);
  void paintDurationCard(QPainter& painter, const QRectF& container);
  void paintErrorCard(QPainter& painter, const QRectF& surface);
  // The answer card and its parts (PillAnswerCardPainter.cpp).
  void paintAnswerCard(QPainter& painter, const QRectF& surface);
  void paintAnswerHeader(QPainter& painter, const QRectF& row);
  void paintAnswerBody(QPainter& painter, const QRectF& box);
  double paintContextCard(QPainter& painter, const QRectF& area, double y, bool measureOnly);
  double paintScreenNotice(QPainter& painter, double left, double width, double y, bool measureOnly);
  double paintNoteRow(QPainter& painter, const QString& note, double left, double width, double y,
                      bool measureOnly);
  void paintSkeleton(QPainter& painter, double left, double y);
  void paintAnswerFooter(QPainter& painter, const QRectF& row);
  void paintFollowUpFooter(QPainter& painter, const QRectF& row);
  // A footer button's face: its title, key chip and look, and the help its tooltip gives.
  struct FooterButton {
    PillPart part;
    QString title;
    std::optional<QString> chip;
    bool primary = false;
    std::string help;
  };
  double paintFooterButton(QPainter& painter, double left, const QRectF& row, const FooterButton& face,
                           std::function<void(PillModel&)> action);
  void addHit(PillHitRegion::Kind kind, const QRectF& rect, std::function<void(PillModel&)> action);
  // A control: where its clicks act, and the button a screen reader presses (`help` is its
  // tooltip's text when that says more than its name).
  void addButton(PillPart part, const QRectF& rect, std::string name, std::function<void(PillModel&)> action,
                 std::string help = {}, int slot = 0, PillHitRegion::Kind kind = PillHitRegion::Kind::button);
  // A text a screen reader reads, when `painter` draws it at least half opaque.
  void addText(const QPainter& painter, PillPart part, const QRectF& rect, std::string name,
               std::string description = {});
  bool isHovered(const QRectF& rect) const { return pointer_ && rect.contains(*pointer_); }
  bool isPressed(const QRectF& rect) const { return pointerPressed_ && isHovered(rect); }
  // The answer's laid-out text for the shown text, kind and width (laid out again only when one
  // changes); a text of the stream shown before is read only past what was shown.
  const ask::AskContentView& answerView(const std::string& text, std::optional<std::uint64_t> stream,
                                        std::optional<backend::TavrinAskDraftKind> kind, double width);

  const PillModel& model_;
  std::vector<PillHitRegion> hits_;
  std::vector<PillElement> elements_;
  QRegion drawn_;
  QRectF container_;
  double errorBodyScroll_ = 0;
  double errorBodyScrollLimit_ = 0;
  double statusRowScroll_ = 0;
  double statusRowScrollLimit_ = 0;
  // The transcribing row's wrapped message, kept while it stays the same.
  std::optional<std::pair<QString, WrappedText>> statusRowText_;
  double answerBodyScroll_ = 0;
  double answerBodyScrollLimit_ = 0;
  std::optional<ask::AskContentView> answerView_;
  std::optional<backend::TavrinAskDraftKind> answerViewKind_;
  std::optional<std::uint64_t> answerViewStream_;
  bool answerViewShown_ = false;
  QPointF answerViewOrigin_;
  QRectF answerTextArea_;
  ask::AskContentInteraction answerInteraction_;
  std::optional<QPointF> pointer_;
  bool pointerPressed_ = false;
};

}  // namespace tavrin::ui::pill
