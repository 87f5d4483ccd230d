#pragma once
// The pill's one Qt Quick item: paints the canvas from the model, follows the pointer
// (hover and press feedback, tooltip, cursor), turns clicks into the model's controls, opens
// the resting pill's context menu, scrolls a capped error card and the answer card (code
// boxes sideways; a streaming answer keeps its newest line in view unless the user scrolled
// up), and lets the answer's text be selected and copied like any desktop text:
// drag to select, double-click for a word, Ctrl+A, Ctrl+C or the menu's Copy; a press
// elsewhere clears it; a click on a link opens it. Reports the drawn parts after each paint
// so the panel can take input only there, and on request the outline of its pixels. Main thread (painting on
// the scene graph's sync).

#include <QQuickPaintedItem>
#include <QRegion>
#include <functional>

#include "ui/pill/PillAccessibility.h"
#include "ui/pill/PillPainter.h"

namespace tavrin::ui::pill {

// The pixels of `image` at least half opaque, as a region.
QRegion opaqueRegion(const QImage& image);

class PillSceneItem final : public QQuickPaintedItem {
 public:
  explicit PillSceneItem(PillModel& model, QQuickItem* parent = nullptr);
  ~PillSceneItem() override;

  void paint(QPainter* painter) override;
  // The drawn container, callout and notch of the last paint, in item coordinates.
  QRegion drawnRegion() const { return drawn_; }
  // Called on the main thread when the drawn parts changed.
  std::function<void(const QRegion&)> onDrawnRegionChanged;
  // Switched on, each paint also measures the outline of the pixels it covers (at least half
  // opaque): where no compositing manager blends the transparent canvas, the panel shows only
  // that. Called on the main thread when the outline changed.
  void setMeasuresOutline(bool on);
  std::function<void(const QRegion&)> onOutlineChanged;

  // The click at `point` as the pointer would make it: buttons, rows and cards act.
  void click(const QPointF& point);
  // A left press, drag and release as the pointer makes them (item coordinates): on the
  // answer's text they select; elsewhere the press clears the selection and the release
  // clicks. A double-click on the text selects the word there.
  void press(const QPointF& point);
  void drag(const QPointF& point);
  void release(const QPointF& point);
  void doubleClick(const QPointF& point);
  // The selected answer text as plain text; empty without a selection.
  QString selectedText() const;
  // Puts the selected text on the clipboard; false (nothing copied) without a selection.
  bool copySelection();
  // A key while the panel is key: copy, select all, Return and Escape. True when used.
  bool keyPressed(const QKeyEvent& event);
  // The wheel at `point`: sideways (or with Shift) over a code box scrolls that box, else
  // the answer card's or error card's body scrolls. False when nothing scrolls there.
  bool scroll(const QPointF& point, const QPoint& angleDelta, Qt::KeyboardModifiers modifiers);
  // How far the answer card's body can scroll (from the last paint).
  double answerScrollLimit() const { return painter_.answerBodyScrollLimit(); }
  const ask::AskContentInteraction& answerInteraction() const { return answerInteraction_; }
  // The buttons and texts of the last paint, in reading order: what a screen reader meets.
  const std::vector<PillElement>& elements() const { return elements_; }
  // Called on the main thread after a paint whose elements differ from the last one's.
  std::function<void()> onElementsChanged;
  // Drops the elements kept (the panel was hidden): the next paint reports its own.
  void forgetElements() { elements_.clear(); }
  // The element pressed as a click on it acts: its action, and the tap of a card under it.
  void pressElement(const PillElement& element);
  // The answer text of the last paint (none without one) and its top-left corner.
  const ask::AskContentView* answerContent() const { return painter_.answerContent(); }
  QPointF answerContentOrigin() const { return painter_.answerContentOrigin(); }

 protected:
  void hoverEnterEvent(QHoverEvent* event) override;
  void hoverMoveEvent(QHoverEvent* event) override;
  void hoverLeaveEvent(QHoverEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void modelChanged();
  void announceSpokenText();
  void pointerMoved(const QPointF& point, const QPoint& global);
  void showContextMenu(const QPoint& global);
  // The answer text's position under `point` when the point is on the shown text and on
  // no control; `anywhere` takes the nearest position wherever the point is (a drag).
  std::optional<ask::AskTextPosition> answerPositionAt(const QPointF& point, bool anywhere) const;
  const PillHitRegion* controlAt(const QPointF& point) const;
  std::optional<std::string> answerLinkAt(const QPointF& point) const;
  void setSelection(std::optional<ask::AskTextSelection> selection);
  // Offers the selection to the desktop's middle-click paste, where it has one.
  void publishPrimarySelection() const;
  void setPointer(std::optional<QPointF> point, bool pressed);
  void measureOutline();
  // Takes the last paint's elements and, when they differ, tells onElementsChanged.
  void followElements();

  PillModel& model_;
  PillPainter painter_;
  std::vector<PillHitRegion> hits_;
  std::vector<PillElement> elements_;
  QRegion drawn_;
  bool measuresOutline_ = false;
  QRegion outline_;
  // The painter's outline key when the outline was last measured.
  std::optional<PillPainter::OutlineKey> measuredOutlineKey_;
  double errorScroll_ = 0;
  double statusRowScroll_ = 0;
  // The transcribing row's message its scroll belongs to.
  std::optional<std::string> statusRowMessage_;
  double answerScroll_ = 0;
  // While on, each paint scrolls the answer's body to its end (set as streamed text grows).
  bool answerFollowsEnd_ = false;
  std::optional<std::string> answerScrollPage_;
  // What the selection and code scrolls belong to: the shown exchange and its text.
  std::optional<std::string> answerInteractionText_;
  ask::AskContentInteraction answerInteraction_;
  bool selecting_ = false;
  std::optional<std::string> pressedLink_;
  std::optional<QPointF> pointer_;
  // What a screen reader was last told the pill shows.
  std::optional<PillSpokenText> spokenText_;
  bool pointerPressed_ = false;
};

}  // namespace tavrin::ui::pill
