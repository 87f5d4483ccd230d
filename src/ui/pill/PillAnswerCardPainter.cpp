// The pill painter's Ask answer card: the header with the pager and the close button, the
// scrolling body (what was asked, the selection, the screen notice, the note, the loading
// skeleton or the answer itself, edge fades), and the footers of an answer, a draft and a
// follow-up in progress.
#include <QLinearGradient>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

#include "ui/ask/AskAnswerRules.h"
#include "ui/ask/AskContentView.h"
#include "ui/design/AppPalette.h"
#include "ui/pill/PillCapture.h"
#include "ui/pill/PillPaintKit.h"
#include "ui/pill/PillPainter.h"

namespace tavrin::ui::pill {

namespace {

constexpr double kCardSide = 470;
constexpr double kBodyHeight = 415;
constexpr double kBodyTopStrip = 54;
constexpr double kBodyBottomStrip = 68;
constexpr double kBodyInset = 12;
// The header's buttons take the card's top 12 + 28 points; the scrolled body shows below them.
constexpr double kHeaderBottom = kBodyInset + 28;
constexpr double kContentWidth = kCardSide - 2 * kBodyInset;

const QColor kNearWhite(246, 246, 246);
const QColor kLightGrey(218, 218, 218);
const QColor kControlFill(54, 54, 54);
const QColor kBodyFill(41, 41, 41);
const QColor kButtonFill(66, 66, 66);
const QColor kAmber(232, 163, 61);
const QColor kSkeletonFill(48, 48, 48);
const QColor kKeyCapFill(79, 79, 79);
const QColor kLightKeyCapFill(214, 214, 214);

constexpr double kFooterPressedScale = 0.985;
constexpr double kIconPressedScale = 0.94;

// The tint over a hovered or pressed button: dark on the light primary capsule, light elsewhere.
QColor buttonTint(bool primary, bool pressed) {
  using design::AppPalette;
  if (primary)
    return (pressed ? AppPalette::pillPrimaryPressedTint() : AppPalette::pillPrimaryHoverTint()).dark;
  return (pressed ? AppPalette::pillPressedTint() : AppPalette::pillHoverTint()).dark;
}

// Shrinks what is drawn next about `centre`, as a pressed button does.
void pressedScale(QPainter& painter, const QPointF& centre, double scale) {
  painter.translate(centre);
  painter.scale(scale, scale);
  painter.translate(-centre);
}

QColor withAlpha(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
  return color;
}

// Wrapped text laid out once; draws all its lines or the first few.
class PillAnswerWrappedText {
 public:
  PillAnswerWrappedText(const QString& text, const QFont& font, double width)
      : layout_(ask::withLineSeparators(text), font) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_.setTextOption(option);
    ask::layOutTextLines(layout_, width);
  }
  int lineCount() const { return layout_.lineCount(); }
  // The height of the first `limit` lines (all with none).
  double height(std::optional<int> limit = std::nullopt) const {
    const int count = limit ? std::min(*limit, lineCount()) : lineCount();
    if (count == 0) return QFontMetricsF(layout_.font()).height();
    const QTextLine last = layout_.lineAt(count - 1);
    return last.y() + last.height();
  }
  void draw(QPainter& painter, const QPointF& origin, const QColor& color, std::optional<int> limit) const {
    painter.save();
    painter.setPen(color);
    painter.setClipRect(QRectF(origin.x() - 2, origin.y(), 1e4, height(limit)), Qt::IntersectClip);
    layout_.draw(&painter, origin);
    painter.restore();
  }

 private:
  QTextLayout layout_;
};

void drawChevron(QPainter& painter, const QRectF& box, bool left, const QColor& color) {
  QPainterPath path;
  const QPointF c = box.center();
  const double dx = left ? -2.5 : 2.5;
  path.moveTo(c.x() - dx, c.y() - 5);
  path.lineTo(c.x() + dx, c.y());
  path.lineTo(c.x() - dx, c.y() + 5);
  painter.save();
  painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
  painter.restore();
}

}  // namespace

void PillPainter::paintAnswerCard(QPainter& painter, const QRectF& surface) {
  addHit(PillHitRegion::Kind::card, surface, [](PillModel& m) { m.tapCard(); });
  fillRounded(painter, surface, 20, kControlFill);
  strokeRoundedInside(painter, surface, 20, QColor(68, 68, 68, 178));
  if (!model_.inputs().assistantTurnAnswerState) return;
  const bool reduceMotion = model_.view().reduceMotion;
  const double body = std::clamp(presented(PillField::bodyVisible, 1), 0.0, 1.0);
  const double footer = std::clamp(presented(PillField::footerVisible, 1), 0.0, 1.0);
  const QRectF card(surface.left(), surface.bottom() - kCardSide, kCardSide, kCardSide);

  painter.save();
  painter.setOpacity(painter.opacity() * body);
  const QRectF bodyBox(card.left(), card.top(), kCardSide, kBodyHeight);
  if (!reduceMotion) {
    const double scale = 0.985 + 0.015 * body;
    painter.translate(bodyBox.center().x(), bodyBox.bottom() + (1 - body) * 8);
    painter.scale(scale, scale);
    painter.translate(-bodyBox.center().x(), -bodyBox.bottom());
  }
  paintAnswerBody(painter, bodyBox);
  painter.restore();

  painter.save();
  painter.setOpacity(painter.opacity() * body);
  const double headerLift = reduceMotion ? 0 : (1 - body) * 8;
  paintAnswerHeader(painter, QRectF(card.left() + kBodyInset, card.top() + kBodyInset + headerLift, 446, 28));
  painter.restore();

  painter.save();
  painter.setOpacity(painter.opacity() * footer);
  const double footerLift = reduceMotion ? 0 : (1 - footer) * 10;
  const bool followUp = model_.inputs().assistantTurnFollowUpState.has_value();
  const double footerH = followUp ? 36 : 28;
  const QRectF footerRow(card.left() + kBodyInset, card.bottom() - 10 - footerH + footerLift,
                         kCardSide - 2 * kBodyInset, footerH);
  if (followUp)
    paintFollowUpFooter(painter, footerRow);
  else
    paintAnswerFooter(painter, footerRow);
  painter.restore();
}

void PillPainter::paintAnswerHeader(QPainter& painter, const QRectF& row) {
  const auto& answer = model_.inputs().assistantTurnAnswerState;
  const auto pager = answerPager(answer, model_.answerCard().messageIndex);
  const bool live = painter.opacity() > 0.5;
  if (pager.shown) {
    const QRectF capsule(row.left(), row.top(), 12 + 10 + 8 + 10 + 12, 28);
    fillRounded(painter, capsule, 14, kControlFill);
    const QRectF previous(capsule.left() + 12, capsule.center().y() - 9, 10, 18);
    const QRectF next(previous.right() + 8, previous.top(), 10, 18);
    drawChevron(painter, previous, true, withAlpha(kNearWhite, pager.previousEnabled ? 1 : 0.35));
    drawChevron(painter, next, false, withAlpha(kNearWhite, pager.nextEnabled ? 1 : 0.35));
    if (live && pager.previousEnabled)
      addButton(PillPart::previousAnswer, previous.adjusted(-6, -5, 4, 5), "Previous",
                [](PillModel& m) { m.showPreviousAnswer(); });
    if (live && pager.nextEnabled)
      addButton(PillPart::nextAnswer, next.adjusted(-4, -5, 6, 5), "Next",
                [](PillModel& m) { m.showNextAnswer(); });
  }
  const QRectF close(row.right() - 28, row.top(), 28, 28);
  fillRounded(painter, close, 14, kControlFill);
  drawSymbol(painter, "xmark", close, 12, kNearWhite);
  if (live)
    addButton(
        PillPart::closeAnswer, close, "Close Ask draft", [](PillModel& m) { m.dismissAnswer(); }, "Close");
}

void PillPainter::paintAnswerBody(QPainter& painter, const QRectF& box) {
  const auto& inputs = model_.inputs();
  const auto content =
      answerBody(inputs.assistantTurnAnswerState, inputs.assistantTurnFollowUpState, model_.answerCard());
  fillRounded(painter, box, 20, kBodyFill);
  painter.save();
  QPainterPath clip;
  clip.addRoundedRect(box, 20, 20);
  painter.setClipPath(clip, Qt::IntersectClip);

  // The stack, measured first so the scroll stays within it.
  const double left = box.left() + kBodyInset;
  const ask::AskContentView& answerText =
      answerView(content.answerText, content.answerTextStream, content.kind, kContentWidth - 8);
  const auto stackHeight = [&](bool measureOnly, double top) {
    double y = top;
    bool first = true;
    const auto gap = [&] {
      if (!first) y += 12;
      first = false;
    };
    if (content.showsContextCard) {
      gap();
      y = paintContextCard(painter, QRectF(left, 0, kContentWidth, 0), y, measureOnly);
    }
    if (content.screenNotice) {
      gap();
      y = paintScreenNotice(painter, left + 4, kContentWidth - 8, y, measureOnly);
    }
    if (content.showsNote) {
      gap();
      y = paintNoteRow(painter, QString::fromStdString(content.note), left + 4, kContentWidth - 8, y,
                       measureOnly);
    }
    gap();
    if (content.loading) {
      if (!measureOnly) {
        paintSkeleton(painter, left + 4, y + 2);
        addText(painter, PillPart::skeleton, QRectF(left + 4, y + 2, kContentWidth - 8, 6 * 14 + 5 * 12),
                "Generating Ask draft");
      }
      y += 2 + 6 * 14 + 5 * 12;
    } else {
      if (!measureOnly) {
        answerViewOrigin_ = QPointF(left + 4, y + 2);
        answerTextArea_ = box;
        answerViewShown_ = true;
        answerText.paint(painter, answerViewOrigin_, answerInteraction_);
        if (painter.opacity() > 0.5) {
          PillElement text =
              makePillElement(PillPart::answerText, PillElementRole::answerText, {}, {},
                              QRectF(answerViewOrigin_, QSizeF(answerText.width(), answerText.height())));
          text.busy = content.inProgress;
          elements_.push_back(std::move(text));
        }
      }
      y += 2 + answerText.height() + 2;
    }
    return y;
  };
  const double contentHeight = stackHeight(true, 0) + kBodyTopStrip + kBodyBottomStrip;
  answerBodyScrollLimit_ = std::max(contentHeight - box.height(), 0.0);
  const double scroll = std::clamp(answerBodyScroll_, 0.0, answerBodyScrollLimit_);
  const std::size_t firstBodyHit = hits_.size();
  const std::size_t firstBodyElement = elements_.size();
  // Scrolled up, the stack goes under the header's row, not under its buttons.
  const QRectF shown = box.adjusted(0, kHeaderBottom, 0, 0);
  painter.save();
  painter.setClipRect(shown, Qt::IntersectClip);
  stackHeight(false, box.top() + kBodyTopStrip - scroll);
  painter.restore();
  // Controls scrolled out of the body take no clicks there.
  for (std::size_t i = firstBodyHit; i < hits_.size(); ++i) hits_[i].rect = hits_[i].rect.intersected(shown);
  for (std::size_t i = firstBodyElement; i < elements_.size(); ++i)
    elements_[i].shown = elements_[i].rect.intersects(shown);

  if (content.edgeFades) {
    QLinearGradient top(box.topLeft(), QPointF(box.left(), box.top() + 54));
    top.setColorAt(0, kBodyFill);
    top.setColorAt(0.64, withAlpha(kBodyFill, 0.94));
    top.setColorAt(1, withAlpha(kBodyFill, 0));
    painter.fillRect(QRectF(box.left(), box.top(), box.width(), 54), top);
    const QRectF bottomFade(box.left(), box.bottom() - 50 + 1, box.width(), 50);
    QLinearGradient bottom(bottomFade.topLeft(), bottomFade.bottomLeft());
    bottom.setColorAt(0, withAlpha(kBodyFill, 0));
    bottom.setColorAt(0.12, withAlpha(kBodyFill, 0));
    bottom.setColorAt(0.5, withAlpha(kBodyFill, 0.62));
    bottom.setColorAt(0.82, withAlpha(kBodyFill, 0.96));
    bottom.setColorAt(1, kBodyFill);
    painter.fillRect(bottomFade, bottom);
  }
  painter.restore();
}

const ask::AskContentView& PillPainter::answerView(const std::string& text,
                                                   std::optional<std::uint64_t> stream,
                                                   std::optional<backend::TavrinAskDraftKind> kind,
                                                   double width) {
  // The stream shown, grown at its end since (or not at all): the view reads and lays out only what
  // is new, and compares nothing.
  const bool streamGrown =
      answerView_ && stream && stream == answerViewStream_ && text.size() >= answerView_->text().size();
  if (!answerView_ || answerViewKind_ != kind || answerView_->width() != width) {
    answerView_.emplace(text, kind, width, ask::AskContentColors::pill());
    answerViewKind_ = kind;
  } else if (streamGrown && text.size() > answerView_->text().size()) {
    answerView_->extend(text);
  } else if (!streamGrown && answerView_->text() != text) {
    // Another text, or one set anew: the view keeps what it shares with the text shown.
    answerView_->update(text);
  } else {
    // The same text: the view goes on with the work it spreads over its updates.
    answerView_->settle();
  }
  answerViewStream_ = stream;
  return *answerView_;
}

double PillPainter::paintContextCard(QPainter& painter, const QRectF& area, double y, bool measureOnly) {
  const auto& inputs = model_.inputs();
  const auto content =
      answerBody(inputs.assistantTurnAnswerState, inputs.assistantTurnFollowUpState, model_.answerCard());
  const auto segments = ask::askAnswerUserContextSegments(
      QString::fromStdString(content.requestText),
      content.selectedText.empty() ? std::nullopt
                                   : std::optional(QString::fromStdString(content.selectedText)));
  const QFont font = pillFont(13);
  const double cardTop = y;
  double segmentTop = y + 2;
  for (const auto& segment : segments) {
    const bool selected = segment.style == ask::AskAnswerExpandableTextStyle::selectedText;
    const double textLeft = 12 + (selected ? 1 + 10 : 0);
    const PillAnswerWrappedText text(segment.text, font, area.width() - 4 - textLeft - 12);
    const bool expandable = text.lineCount() > segment.collapsedLineLimit;
    const bool expanded = selected ? content.selectionExpanded : content.requestExpanded;
    const std::optional<int> limit = expanded ? std::nullopt : std::optional(segment.collapsedLineLimit);
    const double height = 8 + text.height(limit) + (expandable ? 16 : 8);
    if (!measureOnly) {
      const QRectF frame(area.left() + 2, segmentTop, area.width() - 4, height);
      if (selected) {
        fillRounded(painter, frame, 8, QColor(71, 71, 71));
        const double barH = expanded ? std::max(26.0, std::ceil(text.height()) - 16) : 26;
        painter.fillRect(QRectF(frame.left() + 12, frame.top() + 8 + (expanded ? 0 : 4), 1, barH),
                         withAlpha(kLightGrey, 0.5));
      }
      text.draw(painter, QPointF(frame.left() + textLeft, frame.top() + 8),
                selected ? withAlpha(kNearWhite, 0.65) : kNearWhite, limit);
      if (expandable && (expanded || isHovered(frame)))
        drawSymbol(painter, expanded ? "chevron.up" : "chevron.down",
                   QRectF(frame.center().x() - 6, frame.bottom() - 1 - 12, 12, 12), 10,
                   withAlpha(kLightGrey, 0.78));
      PillElement spoken =
          makePillElement(selected ? PillPart::selectedText : PillPart::requestText, PillElementRole::text,
                          segment.accessibilityTitle.toStdString(), segment.text.toStdString(), frame);
      if (expandable) {
        const bool isSelection = selected;
        spoken.press = [isSelection,
                        id = isSelection ? std::string() : content.requestExpansionID](PillModel& m) {
          if (isSelection) {
            if (const auto* message =
                    currentAssistantMessage(m.inputs().assistantTurnAnswerState, m.answerCard().messageIndex))
              m.toggleSelectionExpansion(message->id);
          } else {
            m.togglePromptExpansion(id);
          }
        };
        spoken.expanded = expanded;
        addHit(PillHitRegion::Kind::button, frame, spoken.press);
      }
      if (painter.opacity() > 0.5) elements_.push_back(std::move(spoken));
    }
    segmentTop += height;
  }
  const double bottom = segmentTop + 2;
  if (!measureOnly && !segments.empty()) {
    // The card's fill goes under the segments already drawn.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    fillRounded(painter, QRectF(area.left(), cardTop, area.width(), bottom - cardTop), 10, kControlFill);
    painter.restore();
  }
  return bottom;
}

double PillPainter::paintScreenNotice(QPainter& painter, double left, double width, double y,
                                      bool measureOnly) {
  const QFont titleFont = pillFont(12, QFont::Medium);
  const QFont bodyFont = pillFont(12);
  const QString titleText = QString::fromUtf8("Can\u2019t see your screen");
  const QString bodyText = QStringLiteral("This answer was written without seeing the current app.");
  const double inner = width - 24;
  const double titleH = QFontMetricsF(titleFont).height();
  const double bodyH = wrappedHeight(bodyText, bodyFont, inner);
  const QFont buttonFont = pillFont(11, QFont::Medium);
  const QString buttonText = QStringLiteral("Enable screen access");
  const double buttonH = QFontMetricsF(buttonFont).height() + 12;
  const double height = 12 + titleH + 2 + bodyH + 10 + buttonH + 12;
  if (measureOnly) return y + height;
  const QRectF frame(left, y, width, height);
  fillRounded(painter, frame, 10, withAlpha(kAmber, 0.08));
  drawLine(painter, QRectF(left + 12, y + 12, inner, titleH), titleText, titleFont, kAmber);
  painter.save();
  painter.setFont(bodyFont);
  painter.setPen(withAlpha(kNearWhite, 0.7));
  painter.drawText(QRectF(left + 12, y + 12 + titleH + 2, inner, bodyH), Qt::AlignLeft | Qt::TextWordWrap,
                   bodyText);
  painter.restore();
  const QRectF button(left + 12, y + 12 + titleH + 2 + bodyH + 10, textWidth(buttonText, buttonFont) + 20,
                      buttonH);
  fillRounded(painter, button, buttonH / 2, kButtonFill);
  strokeRoundedInside(painter, button, buttonH / 2, whiteAt(0.22));
  drawLine(painter, button, buttonText, buttonFont, kNearWhite, Qt::AlignCenter);
  addText(painter, PillPart::screenNotice, frame, titleText.toStdString(), bodyText.toStdString());
  addButton(PillPart::enableScreenAccess, button, buttonText.toStdString(),
            [](PillModel& m) { m.enableScreenAccess(); });
  return y + height;
}

double PillPainter::paintNoteRow(QPainter& painter, const QString& note, double left, double width, double y,
                                 bool measureOnly) {
  const QFont font = pillFont(12);
  const double textW = width - 20 - 16 - 8;
  const double height = 8 + std::max(16.0, wrappedHeight(note, font, textW)) + 8;
  if (measureOnly) return y + height;
  const QRectF frame(left, y, width, height);
  fillRounded(painter, frame, 8, QColor(71, 71, 71, 115));
  strokeRoundedInside(painter, frame, 8, whiteAt(0.09));
  drawSymbol(painter, "info.circle.fill", QRectF(left + 10, y + 8, 16, 16), 12, withAlpha(kLightGrey, 0.78));
  painter.save();
  painter.setFont(font);
  painter.setPen(withAlpha(kNearWhite, 0.7));
  painter.drawText(QRectF(left + 10 + 16 + 8, y + 8, textW, height - 16), Qt::AlignLeft | Qt::TextWordWrap,
                   note);
  painter.restore();
  addText(painter, PillPart::note, frame, "Ask note: " + note.toStdString());
  return y + height;
}

void PillPainter::paintSkeleton(QPainter& painter, double left, double y) {
  const QColor shimmer = whiteAt(0.055);
  for (const double width : kSkeletonBarWidths) {
    const QRectF bar(left, y, std::min(width, kContentWidth - 8), 14);
    painter.save();
    QPainterPath shape;
    shape.addRoundedRect(bar, 4, 4);
    painter.fillPath(shape, kSkeletonFill);
    painter.setClipPath(shape, Qt::IntersectClip);
    const auto highlight = skeletonHighlight(bar.width(), model_.barsTime(), model_.view().reduceMotion);
    const QRectF sweep(bar.center().x() - highlight.width / 2 + highlight.offset, bar.top(), highlight.width,
                       bar.height());
    QLinearGradient gradient(sweep.topLeft(), sweep.topRight());
    gradient.setColorAt(0, withAlpha(shimmer, 0));
    gradient.setColorAt(0.5, shimmer);
    gradient.setColorAt(1, withAlpha(shimmer, 0));
    painter.fillRect(sweep, gradient);
    painter.restore();
    y += 14 + 12;
  }
}

double PillPainter::paintFooterButton(QPainter& painter, double left, const QRectF& row,
                                      const FooterButton& face, std::function<void(PillModel&)> action) {
  const QString& title = face.title;
  const std::optional<QString>& chip = face.chip;
  const bool primary = face.primary;
  const QFont font = pillFont(13, QFont::Medium);
  const double chipW = chip ? textWidth(*chip, pillFont(10, QFont::Medium)) + 10 : 0;
  const double labelW = textWidth(title, font) + (chip ? 6 + chipW : 0);
  const QRectF button(left, row.center().y() - 14, labelW + 32, 28);
  // Hover and press feedback: a tint over the capsule, and a slight shrink while pressed.
  const bool pressed = isPressed(button);
  painter.save();
  if (pressed) pressedScale(painter, button.center(), kFooterPressedScale);
  if (primary)
    drawSoftShadow(painter, button, 14, design::AppPalette::pillPrimaryShadow().dark.alphaF(), 1.5, 1);
  fillRounded(painter, button, 14, primary ? kNearWhite : kButtonFill);
  if (pressed || isHovered(button)) fillRounded(painter, button, 14, buttonTint(primary, pressed));
  const QColor titleColor = primary ? QColor(Qt::black) : kNearWhite;
  if (chip) {
    const QColor chipText = primary ? QColor::fromRgbF(0, 0, 0, 0.6f) : withAlpha(kLightGrey, 0.7);
    drawFooterLabel(painter, button, title, titleColor, *chip, chipText,
                    primary ? kLightKeyCapFill : kKeyCapFill);
  } else {
    drawLine(painter, button, title, font, titleColor, Qt::AlignCenter);
  }
  painter.restore();
  if (painter.opacity() > 0.5)
    addButton(face.part, button, title.toStdString(), std::move(action), face.help);
  return button.width();
}

void PillPainter::paintAnswerFooter(QPainter& painter, const QRectF& row) {
  const auto& inputs = model_.inputs();
  const auto& card = model_.answerCard();
  const bool answer = answerFooterKind(inputs.assistantTurnAnswerState, inputs.assistantTurnFollowUpState,
                                       card.messageIndex) == AnswerFooterKind::answerActions;
  const QString shortcut = QString::fromStdString(inputs.commandShortcutDisplayText);
  const auto chip = shortcut.isEmpty() ? std::nullopt : std::optional(shortcut);
  paintFooterButton(painter, row.left(), row,
                    answer ? FooterButton{PillPart::voiceButton, QStringLiteral("Ask follow-up"), chip, false,
                                          "Ask follow-up with voice"}
                           : FooterButton{PillPart::voiceButton, QStringLiteral("Rewrite with voice"), chip,
                                          false, "Rewrite with voice"},
                    [](PillModel& m) { m.askFollowUp(); });
  // The trailing buttons, laid out from the right edge.
  const QFont font = pillFont(13, QFont::Medium);
  const double enterW = textWidth(QStringLiteral("Enter"), pillFont(10, QFont::Medium)) + 10;
  double right = row.right();
  if (answer) {
    const double doneW = textWidth(QStringLiteral("Done"), font) + 6 + enterW + 32;
    right -= doneW;
    paintFooterButton(painter, right, row,
                      {PillPart::doneAnswer, QStringLiteral("Done"), QStringLiteral("Enter"), true, {}},
                      [](PillModel& m) { m.dismissAnswer(); });
    const double insertW = textWidth(QStringLiteral("Insert"), font) + 32;
    right -= 8 + insertW;
    paintFooterButton(painter, right, row,
                      {PillPart::insertAnswer, QStringLiteral("Insert"), std::nullopt, false,
                       "Insert the answer at the cursor"},
                      [](PillModel& m) { m.insertAnswer(); });
  } else {
    const double insertW = textWidth(QStringLiteral("Insert"), font) + 6 + enterW + 32;
    right -= insertW;
    paintFooterButton(painter, right, row,
                      {PillPart::insertAnswer, QStringLiteral("Insert"), QStringLiteral("Enter"), true, {}},
                      [](PillModel& m) { m.insertAnswer(); });
  }
  const QRectF copy(right - 8 - 28, row.center().y() - 14, 28, 28);
  painter.save();
  if (isPressed(copy)) pressedScale(painter, copy.center(), kIconPressedScale);
  if (isPressed(copy) || isHovered(copy)) fillRounded(painter, copy, 14, buttonTint(false, isPressed(copy)));
  drawSymbol(painter, card.copied ? "tick" : "copy", copy, 14, kLightGrey);
  painter.restore();
  if (painter.opacity() > 0.5)
    addButton(PillPart::copyAnswer, copy, card.copied ? "Copied" : "Copy",
              [](PillModel& m) { m.copyAnswer(); });
}

void PillPainter::paintFollowUpFooter(QPainter& painter, const QRectF& row) {
  const auto footer = followUpFooter(*model_.inputs().assistantTurnFollowUpState);
  const double seconds = model_.barsTime();
  if (footer.spinnerRowOnly) {
    drawSpinner(painter, row.center(), 16, withAlpha(kLightGrey, 0.75), seconds);
    return;
  }
  fillRounded(painter, row, row.height() / 2, kButtonFill);
  const bool live = painter.opacity() > 0.5;
  if (footer.showsButtons) {
    const QRectF cancel(row.left() + 4, row.center().y() - 14, 28, 28);
    fillRounded(painter, cancel, 14, kControlFill);
    drawSymbol(painter, "xmark", cancel, 11, kLightGrey);
    const QRectF submit(row.right() - 4 - 28, cancel.top(), 28, 28);
    fillRounded(painter, submit, 14, kNearWhite);
    drawSymbol(painter, "arrow.up", submit, 11, Qt::black);
    if (live) {
      addButton(
          PillPart::cancelFollowUp, cancel, "Cancel rewrite", [](PillModel& m) { m.cancelFollowUp(); },
          "Cancel");
      addButton(
          PillPart::submitFollowUp, submit, "Submit rewrite", [](PillModel& m) { m.submitFollowUp(); },
          "Submit");
    }
  }
  // The status row: the title and live bars or a spinner, centred, taking no clicks.
  const QFont font = pillFont(13, QFont::Medium);
  const QString title = footer.title ? QString::fromStdString(*footer.title) : QString();
  const double titleW = footer.title ? textWidth(title, font) : 0;
  // Compact bars and the spinner both take the capture row's 27-point trailing frame.
  const double pieceW = footer.levelBars || footer.spinner ? 27 : 0;
  const double total = titleW + (footer.title && pieceW > 0 ? 8 : 0) + pieceW;
  double x = row.center().x() - total / 2;
  if (footer.title) {
    drawLine(painter, QRectF(x, row.top(), titleW + 1, row.height()), title, font, kNearWhite);
    addText(painter, PillPart::followUpStatus, QRectF(x, row.top(), titleW + 1, row.height()), *footer.title);
    x += titleW + 8;
  }
  if (footer.levelBars) paintBars(painter, QRectF(x, row.center().y() - 10, pieceW, 20), true);
  if (footer.spinner)
    drawSpinner(painter, QPointF(x + 27 - 10, row.center().y()), 16, withAlpha(kLightGrey, 0.75), seconds);
}

}  // namespace tavrin::ui::pill
