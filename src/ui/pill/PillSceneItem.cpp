#include "ui/pill/PillSceneItem.h"

#include <QAccessible>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QQuickWindow>
#include <QToolTip>
#include <algorithm>
#include <limits>
#include <utility>

#include "ui/pill/PillCapture.h"

namespace tavrin::ui::pill {

namespace {
// Wheel steps of 120 eighths of a degree move 30 points.
constexpr double kWheelPointsPerEighth = 1.0 / 4.0;
}  // namespace

QRegion opaqueRegion(const QImage& image) {
  // One-pixel rows of runs, a row the same as the one above merged into it: y-x banded, as
  // the region takes them whole.
  std::vector<QRect> rects;
  std::size_t previousRow = 0;
  std::vector<std::pair<int, int>> runs;
  std::vector<std::pair<int, int>> previousRuns;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < argb.height(); ++y) {
    runs.clear();
    const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width();) {
      if (qAlpha(line[x]) < 128) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < argb.width() && qAlpha(line[x]) >= 128) ++x;
      runs.emplace_back(start, x - start);
    }
    if (!runs.empty() && runs == previousRuns && y > 0) {
      for (std::size_t i = previousRow; i < rects.size(); ++i) rects[i].setBottom(y);
      continue;
    }
    previousRow = rects.size();
    for (const auto& [x, width] : runs) rects.emplace_back(x, y, width, 1);
    previousRuns = runs;
  }
  QRegion region;
  region.setRects(rects.data(), static_cast<int>(rects.size()));
  return region;
}

PillSceneItem::PillSceneItem(PillModel& model, QQuickItem* parent)
    : QQuickPaintedItem(parent), model_(model), painter_(model) {
  setSize(QSizeF(kCanvasSize, kCanvasSize));
  setAcceptHoverEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
  setAntialiasing(true);
  model_.onChange = [this] { modelChanged(); };
}

PillSceneItem::~PillSceneItem() { model_.onChange = nullptr; }

void PillSceneItem::modelChanged() {
  announceSpokenText();
  const auto& inputs = model_.inputs();
  const auto& error = inputs.pillErrorState;
  if (error && model_.view().renderedState == DisplayState::pillError)
    model_.recordPillErrorHeight(PillPainter::errorCardHeight(*error));
  if (!error) errorScroll_ = 0;
  const auto row = captureRow(model_.view(), inputs);
  if (row.statusMessage != statusRowMessage_) {
    statusRowMessage_ = row.statusMessage;
    statusRowScroll_ = 0;
  }
  model_.recordStatusRowHeight(row.statusMessage
                                   ? PillPainter::statusRowHeight(QString::fromStdString(*row.statusMessage))
                                   : std::nullopt);
  // A new answer state or page starts at the top of its body.
  const auto viewed = viewedMessageID(inputs.assistantTurnAnswerState, model_.answerCard().messageIndex);
  if (viewed != answerScrollPage_) {
    answerScrollPage_ = viewed;
    answerScroll_ = 0;
    answerFollowsEnd_ = false;
  }
  // A closed card lets its answer's text go, with all it laid out.
  if (!inputs.assistantTurnAnswerState) painter_.forgetAnswerView();
  // A selection belongs to the text it was made on: another page or new text drops it.
  std::optional<std::string> shownText;
  if (inputs.assistantTurnAnswerState) {
    const auto body =
        answerBody(inputs.assistantTurnAnswerState, inputs.assistantTurnFollowUpState, model_.answerCard());
    shownText = viewed.value_or(std::string()) + '\n' + (body.loading ? std::string() : body.answerText);
  }
  if (shownText != answerInteractionText_) {
    // Text streaming into the page keeps its newest line in view, unless the user has scrolled
    // up from the end to read (where the last paint left the body).
    const bool grew = shownText && answerInteractionText_ && shownText->starts_with(*answerInteractionText_);
    if (grew && answerScroll_ >= painter_.answerBodyScrollLimit() - 0.5) answerFollowsEnd_ = true;
    answerInteractionText_ = std::move(shownText);
    answerInteraction_ = {};
    selecting_ = false;
  }
  update();
}

// A screen reader hears the pill's new text; the many changes of an animation say nothing new.
void PillSceneItem::announceSpokenText() {
  auto spoken = pillSpokenText(model_);
  if (spoken == spokenText_) return;
  const auto before = std::exchange(spokenText_, std::move(spoken));
  if (!QAccessible::isActive() || !window()) return;
  if (!before || before->name != spokenText_->name) {
    QAccessibleEvent named(window(), QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
  }
  if (!before || before->description != spokenText_->description) {
    QAccessibleEvent described(window(), QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&described);
  }
}

void PillSceneItem::paint(QPainter* painter) {
  painter_.setErrorBodyScroll(errorScroll_);
  painter_.setStatusRowScroll(statusRowScroll_);
  painter_.setAnswerBodyScroll(answerFollowsEnd_ ? std::numeric_limits<double>::infinity() : answerScroll_);
  painter_.setAnswerInteraction(answerInteraction_);
  painter_.setPointer(pointer_, pointerPressed_);
  if (measuresOutline_) {
    // Reading every pixel of a second paint is most of a frame's cost: done only when the
    // outline may have moved.
    const auto key = painter_.outlineKey();
    if (!key || key != measuredOutlineKey_) measureOutline();
    measuredOutlineKey_ = key;
  }
  painter_.paint(*painter);
  if (answerFollowsEnd_) answerScroll_ = painter_.answerBodyScrollLimit();
  // An answer whose text stopped growing with work left on its layout gets further paints for it.
  if (painter_.answerViewSettling())
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
  hits_ = painter_.hitRegions();
  followElements();
  const QRegion drawn = painter_.drawnRegion();
  if (drawn == drawn_) return;
  drawn_ = drawn;
  // Painting may run on the scene graph's thread; the window system is told on the main one.
  QMetaObject::invokeMethod(
      this,
      [this, drawn] {
        if (onDrawnRegionChanged) onDrawnRegionChanged(drawn);
      },
      Qt::QueuedConnection);
}

void PillSceneItem::followElements() {
  const auto& painted = painter_.elements();
  const bool same = std::equal(
      painted.begin(), painted.end(), elements_.begin(), elements_.end(),
      [](const PillElement& a, const PillElement& b) { return a.soundsAlike(b) && a.rect == b.rect; });
  if (same) return;
  elements_ = painted;
  // Painting may run on the scene graph's thread; the bus is told on the main one.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (onElementsChanged) onElementsChanged();
      },
      Qt::QueuedConnection);
}

void PillSceneItem::pressElement(const PillElement& element) {
  if (!element.press) return;
  element.press(model_);
  const QPointF centre = element.rect.center();
  if (std::ranges::any_of(hits_, [&](const PillHitRegion& hit) {
        return hit.kind == PillHitRegion::Kind::card && hit.rect.contains(centre);
      }))
    model_.tapCard();
}

void PillSceneItem::setMeasuresOutline(bool on) {
  if (on == measuresOutline_) return;
  measuresOutline_ = on;
  outline_ = QRegion();
  measuredOutlineKey_.reset();
  if (on) update();
}

void PillSceneItem::measureOutline() {
  QImage canvas(static_cast<int>(kCanvasSize), static_cast<int>(kCanvasSize),
                QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  painter_.paint(painter);
  painter.end();
  QRegion outline = opaqueRegion(canvas);
  if (outline == outline_) return;
  outline_ = outline;
  QMetaObject::invokeMethod(
      this,
      [this, outline = std::move(outline)] {
        if (onOutlineChanged) onOutlineChanged(outline);
      },
      Qt::QueuedConnection);
}

void PillSceneItem::hoverEnterEvent(QHoverEvent* event) { pointerMoved(event->position(), QCursor::pos()); }

void PillSceneItem::hoverMoveEvent(QHoverEvent* event) { pointerMoved(event->position(), QCursor::pos()); }

void PillSceneItem::hoverLeaveEvent(QHoverEvent*) {
  model_.setHovering(false);
  setPointer(std::nullopt, false);
  QToolTip::hideText();
}

void PillSceneItem::pointerMoved(const QPointF& point, const QPoint& global) {
  const bool inside = painter_.containerRect().contains(point);
  const bool wasInside = model_.view().isHovering;
  model_.setHovering(inside);
  setPointer(point, pointerPressed_);
  if (inside && !wasInside) {
    const auto help = pillHelpText(model_.inputs());
    if (!help.empty()) QToolTip::showText(global, QString::fromStdString(help));
  } else if (!inside && wasInside) {
    QToolTip::hideText();
  }
}

void PillSceneItem::setPointer(std::optional<QPointF> point, bool pressed) {
  const PillHitRegion* control = point ? controlAt(*point) : nullptr;
  const PillHitRegion* oldControl = pointer_ ? controlAt(*pointer_) : nullptr;
  const QRectF controlRect = control ? control->rect : QRectF();
  // Only another control under the pointer, or a press on one, changes the drawing.
  const bool redraw =
      controlRect != (oldControl ? oldControl->rect : QRectF()) || (control && pressed != pointerPressed_);
  pointer_ = point;
  pointerPressed_ = pressed;
  Qt::CursorShape shape = Qt::ArrowCursor;
  if ((control && control->kind == PillHitRegion::Kind::button) || (point && answerLinkAt(*point)))
    shape = Qt::PointingHandCursor;
  else if (point && (selecting_ || answerPositionAt(*point, false)))
    shape = Qt::IBeamCursor;
  if (cursor().shape() != shape) setCursor(shape);
  if (redraw) update();
}

const PillHitRegion* PillSceneItem::controlAt(const QPointF& point) const {
  const PillHitRegion* control = nullptr;
  for (const auto& hit : hits_)
    if ((hit.kind == PillHitRegion::Kind::button || hit.kind == PillHitRegion::Kind::statusRow) &&
        hit.action && hit.rect.contains(point))
      control = &hit;
  return control;
}

std::optional<ask::AskTextPosition> PillSceneItem::answerPositionAt(const QPointF& point,
                                                                    bool anywhere) const {
  if (model_.view().renderedState != DisplayState::assistantTurnAnswer) return std::nullopt;
  const ask::AskContentView* content = painter_.answerContent();
  if (!content) return std::nullopt;
  const QPointF local = point - painter_.answerContentOrigin();
  if (!anywhere) {
    // The text's own padding counts as on it; the strips under the header and footer do not.
    const QRectF text(-4, -2, content->width() + 8, content->height() + 4);
    if (!painter_.answerTextArea().contains(point) || !text.contains(local) || controlAt(point))
      return std::nullopt;
  }
  return content->positionAt(local, answerInteraction_.codeScroll);
}

std::optional<std::string> PillSceneItem::answerLinkAt(const QPointF& point) const {
  if (!answerPositionAt(point, false)) return std::nullopt;
  return painter_.answerContent()->linkAt(point - painter_.answerContentOrigin());
}

void PillSceneItem::setSelection(std::optional<ask::AskTextSelection> selection) {
  if (selection == answerInteraction_.selection) return;
  answerInteraction_.selection = selection;
  update();
}

QString PillSceneItem::selectedText() const {
  const ask::AskContentView* content = painter_.answerContent();
  const auto& selection = answerInteraction_.selection;
  if (!content || !selection || selection->isEmpty()) return {};
  return content->selectedText(*selection);
}

bool PillSceneItem::copySelection() {
  const QString text = selectedText();
  if (text.isEmpty()) return false;
  model_.copySelectedText(text.toStdString());
  return true;
}

void PillSceneItem::publishPrimarySelection() const {
  const QString text = selectedText();
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!text.isEmpty() && clipboard && clipboard->supportsSelection())
    clipboard->setText(text, QClipboard::Selection);
}

void PillSceneItem::press(const QPointF& point) {
  setPointer(point, true);
  pressedLink_ = answerLinkAt(point);
  if (const auto position = answerPositionAt(point, false)) {
    selecting_ = true;
    setSelection(ask::AskTextSelection{*position, *position});
    return;
  }
  selecting_ = false;
  setSelection(std::nullopt);
}

void PillSceneItem::drag(const QPointF& point) {
  setPointer(point, pointerPressed_);
  if (!selecting_ || !answerInteraction_.selection) return;
  if (const auto position = answerPositionAt(point, true)) {
    auto selection = *answerInteraction_.selection;
    selection.focus = *position;
    setSelection(selection);
  }
}

void PillSceneItem::release(const QPointF& point) {
  setPointer(point, false);
  const bool wasSelecting = std::exchange(selecting_, false);
  if (wasSelecting && answerInteraction_.selection && !answerInteraction_.selection->isEmpty()) {
    publishPrimarySelection();
    // Still a tap on the card: the panel takes the keyboard, so the copy keys reach it.
    model_.tapCard();
    return;
  }
  if (wasSelecting) setSelection(std::nullopt);
  // A link opens when the press and the release are both on it.
  const auto pressedLink = std::exchange(pressedLink_, std::nullopt);
  if (const auto link = answerLinkAt(point); link && link == pressedLink) model_.openAnswerLink(*link);
  click(point);
}

void PillSceneItem::doubleClick(const QPointF& point) {
  const auto position = answerPositionAt(point, false);
  if (!position) return;
  setSelection(painter_.answerContent()->wordAt(*position));
  publishPrimarySelection();
}

bool PillSceneItem::keyPressed(const QKeyEvent& event) {
  if (event.matches(QKeySequence::Copy)) {
    if (copySelection()) return true;
    if (!model_.shownReason()) return false;
    model_.copyShownReason();
    return true;
  }
  if (event.matches(QKeySequence::SelectAll)) {
    const ask::AskContentView* content = painter_.answerContent();
    if (!content || model_.view().renderedState != DisplayState::assistantTurnAnswer) return false;
    setSelection(content->everything());
    publishPrimarySelection();
    return true;
  }
  const int key = event.key();
  if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) return false;
  // A held key acts once.
  if (!event.isAutoRepeat())
    model_.pressReviewKey(key == Qt::Key_Escape ? app::ReviewKey::escape : app::ReviewKey::confirm);
  return true;
}

void PillSceneItem::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton && painter_.containerRect().contains(event->position())) {
    showContextMenu(event->globalPosition().toPoint());
    event->accept();
    return;
  }
  if (event->button() == Qt::LeftButton) {
    press(event->position());
    event->accept();
    return;
  }
  event->ignore();
}

void PillSceneItem::mouseMoveEvent(QMouseEvent* event) { drag(event->position()); }

void PillSceneItem::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) release(event->position());
}

void PillSceneItem::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  pointerPressed_ = true;
  doubleClick(event->position());
}

void PillSceneItem::click(const QPointF& point) {
  // A card's tap counts together with the button under it; otherwise the topmost control acts.
  std::function<void(PillModel&)> control;
  bool onCard = false;
  for (const auto& hit : hits_) {
    if (!hit.rect.contains(point)) continue;
    if (hit.kind == PillHitRegion::Kind::card) onCard = true;
    if ((hit.kind == PillHitRegion::Kind::button || hit.kind == PillHitRegion::Kind::statusRow) && hit.action)
      control = hit.action;
  }
  if (control) control(model_);
  if (onCard) model_.tapCard();
}

bool PillSceneItem::scroll(const QPointF& point, const QPoint& angleDelta, Qt::KeyboardModifiers modifiers) {
  const DisplayState rendered = model_.view().renderedState;
  QPoint delta = angleDelta;
  if (delta.x() == 0 && (modifiers & Qt::ShiftModifier)) delta = QPoint(delta.y(), 0);
  if (rendered == DisplayState::assistantTurnAnswer && delta.x() != 0) {
    const ask::AskContentView* content = painter_.answerContent();
    const QPointF local = point - painter_.answerContentOrigin();
    const auto box =
        content && painter_.answerTextArea().contains(point) ? content->codeBoxAt(local) : std::nullopt;
    if (box) {
      double& offset = answerInteraction_.codeScroll[*box];
      offset = std::clamp(offset - delta.x() * kWheelPointsPerEighth, 0.0, content->codeScrollLimit(*box));
      update();
      return true;
    }
  }
  if (delta.y() == 0) return false;
  if (rendered == DisplayState::pillError) {
    errorScroll_ =
        std::clamp(errorScroll_ - delta.y() * kWheelPointsPerEighth, 0.0, painter_.errorBodyScrollLimit());
  } else if (rendered == DisplayState::transcribing && painter_.statusRowScrollLimit() > 0) {
    statusRowScroll_ = std::clamp(statusRowScroll_ - delta.y() * kWheelPointsPerEighth, 0.0,
                                  painter_.statusRowScrollLimit());
  } else if (rendered == DisplayState::assistantTurnAnswer) {
    const double limit = painter_.answerBodyScrollLimit();
    answerScroll_ = std::clamp(answerScroll_ - delta.y() * kWheelPointsPerEighth, 0.0, limit);
    // Scrolled up, the body stays where the user put it; back at the end, it follows again.
    answerFollowsEnd_ = answerFollowsEnd_ && answerScroll_ >= limit - 0.5;
  } else {
    return false;
  }
  update();
  return true;
}

void PillSceneItem::wheelEvent(QWheelEvent* event) {
  event->setAccepted(scroll(event->position(), event->angleDelta(), event->modifiers()));
}

void PillSceneItem::showContextMenu(const QPoint& global) {
  const auto items = pillContextMenu(model_.view().renderedState, model_.inputs());
  const bool copyable = !selectedText().isEmpty();
  // A failure's reason is copied whole: a folder it names can be pasted where it is needed.
  const bool reasonCopyable = !copyable && model_.shownReason();
  if (items.empty() && !copyable && !reasonCopyable) return;
  auto* menu = new QMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (copyable || reasonCopyable) {
    QAction* copy = menu->addAction(copyable ? QStringLiteral("Copy") : QStringLiteral("Copy Message"));
    copy->setShortcut(QKeySequence::Copy);
    QObject::connect(copy, &QAction::triggered, menu, [this, copyable] {
      if (copyable) {
        copySelection();
      } else {
        model_.copyShownReason();
      }
    });
    if (!items.empty()) menu->addSeparator();
  }
  for (const auto& item : items) {
    if (item.kind == PillMenuItem::Kind::divider) {
      menu->addSeparator();
      continue;
    }
    QString title = QString::fromStdString(item.title);
    if (!item.preview.empty()) title += QStringLiteral("\n") + QString::fromStdString(item.preview);
    QAction* action = menu->addAction(title);
    QObject::connect(action, &QAction::triggered, menu,
                     [this, kind = item.kind] { model_.menuAction(kind); });
  }
  menu->popup(global);
}

}  // namespace tavrin::ui::pill
