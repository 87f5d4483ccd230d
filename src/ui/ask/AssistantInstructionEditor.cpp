#include "ui/ask/AssistantInstructionEditor.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/design/AppPalette.h"
#include "ui/design/WidgetColors.h"

namespace tavrin::ui::ask {
namespace {

constexpr int kInstructionTextInset = 16;
constexpr int kInstructionAreaHeight = 400;

QFont instructionFont(QFont font, int pixels, QFont::Weight weight) {
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

// The rounded field behind the text area.
class InstructionArea : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(design::resolvedFor(*this, design::AppPalette::fieldFill()));
    painter.drawRoundedRect(QRectF(rect()), 5, 5);
  }
};

}  // namespace

AssistantInstructionEditor::AssistantInstructionEditor(const QString& description, const QString& placeholder,
                                                       const QString& text, int maxLength, QWidget* parent)
    : QWidget(parent),
      description_(new QLabel(description, this)),
      counter_(new QLabel(this)),
      area_(new InstructionArea(this)),
      textView_(new AssistantInstructionTextView(text, kInstructionTextInset, area_)),
      maxLength_(maxLength) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(10);
  auto* header = new QHBoxLayout;
  description_->setFont(instructionFont(font(), 11, QFont::Normal));
  description_->setWordWrap(true);
  QFont counterFont = instructionFont(font(), 10, QFont::DemiBold);
  counterFont.setStyleHint(QFont::Monospace);
  counter_->setFont(counterFont);
  header->addWidget(description_, 1, Qt::AlignBaseline);
  header->addWidget(counter_, 0, Qt::AlignRight | Qt::AlignBaseline);
  layout->addLayout(header);

  auto* areaLayout = new QVBoxLayout(area_);
  areaLayout->setContentsMargins(0, 0, 0, 0);
  areaLayout->addWidget(textView_);
  area_->setFixedHeight(kInstructionAreaHeight);
  layout->addWidget(area_);
  textView_->setPlaceholderText(placeholder);

  textView_->onEdited([this](const QString& edited) {
    refresh(edited);
    if (onTextChanged_) onTextChanged_(edited);
  });
  applyColors();
  refresh(text);
}

void AssistantInstructionEditor::setText(const QString& text) {
  textView_->setBoundText(text);
  refresh(text);
}

void AssistantInstructionEditor::refresh(const QString& text) {
  counter_->setText(QString::number(characterCount(text)) + QStringLiteral("/") +
                    QLocale().toString(maxLength_));
}

void AssistantInstructionEditor::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) applyColors();
  QWidget::changeEvent(event);
}

void AssistantInstructionEditor::applyColors() {
  const auto recolor = [this](QWidget* widget, const design::AppColor& color, QPalette::ColorRole role) {
    QPalette palette = widget->palette();
    palette.setColor(role, design::resolvedFor(*this, color));
    widget->setPalette(palette);
  };
  recolor(description_, design::AppPalette::secondaryLabel(), QPalette::WindowText);
  recolor(counter_, design::AppPalette::secondaryText(), QPalette::WindowText);
  recolor(textView_, design::AppPalette::label(), QPalette::Text);
  recolor(textView_, design::AppPalette::secondaryText(), QPalette::PlaceholderText);
}

}  // namespace tavrin::ui::ask
