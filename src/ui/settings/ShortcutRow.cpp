#include "ui/settings/ShortcutRow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/design/AppIconButton.h"
#include "ui/design/AppPalette.h"
#include "ui/design/AppText.h"
#include "ui/design/IconLibrary.h"
#include "ui/design/WidgetColors.h"
#include "ui/settings/ShortcutPaintKit.h"

namespace tavrin::ui::settings {
namespace {

using design::AppPalette;
using design::resolvedFor;
using design::withOpacity;

constexpr double kShortcutFieldRadius = 5;
constexpr int kMessageIconSize = 10;

// The desktop's faintest fill style, behind the capture field while a capture runs.
const design::AppColor& shortcutFieldFill() {
  static const design::AppColor color{QColor(0, 0, 0, 26), QColor(255, 255, 255, 26)};
  return color;
}

}  // namespace

// The capture field: plain secondary text, or while recording the text in a bordered box.
class ShortcutCaptureField : public QWidget {
 public:
  explicit ShortcutCaptureField(QWidget* parent) : QWidget(parent) {}

  void setContent(const ShortcutRowContent& content) {
    content_ = content;
    setAccessibleName(QString::fromStdString(content_.captureText));
    updateGeometry();
    update();
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(shortcutFont(font(), 13, QFont::Normal));
    const QSize text(metrics.horizontalAdvance(QString::fromStdString(content_.captureText)),
                     metrics.height());
    return content_.isRecording ? text + QSize(24, 8) : text;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (content_.isRecording) {
      const auto box = shortcutRoundedPath(QRectF(rect()).adjusted(1, 1, -1, -1), kShortcutFieldRadius);
      painter.fillPath(box, withOpacity(resolvedFor(*this, shortcutFieldFill()), 0.5));
      painter.strokePath(box, QPen(resolvedFor(*this, AppPalette::accent()), 2));
    }
    painter.setFont(shortcutFont(font(), 13, QFont::Normal));
    painter.setPen(resolvedFor(
        *this, content_.captureTextIsPrimary ? AppPalette::label() : AppPalette::secondaryLabel()));
    painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(content_.captureText));
  }

 private:
  ShortcutRowContent content_;
};

// The blocking message: a warning triangle and the text on a faint error tint.
class ShortcutRowMessage : public QWidget {
 public:
  explicit ShortcutRowMessage(QWidget* parent) : QWidget(parent) {}

  const QString& text() const { return text_; }
  void setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(shortcutFont(font(), 11, QFont::Normal));
    return {16 + kMessageIconSize + 4 + metrics.horizontalAdvance(text_), 8 + metrics.height()};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shortcutRoundedPath(QRectF(rect()), kShortcutFieldRadius),
                     withOpacity(resolvedFor(*this, AppPalette::error()), 0.15));
    const QColor color = resolvedFor(*this, AppPalette::failureText());
    const int iconTop = (height() - kMessageIconSize) / 2;
    painter.drawImage(QPoint(8, iconTop),
                      design::IconLibrary::render("exclamationmark.triangle.fill", kMessageIconSize, color));
    painter.setFont(shortcutFont(font(), 11, QFont::Normal));
    painter.setPen(color);
    painter.drawText(QRect(8 + kMessageIconSize + 4, 0, width() - 16 - kMessageIconSize - 4, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text_);
  }

 private:
  QString text_;
};

ShortcutRow::ShortcutRow(const QString& title, const QString& subtitle,
                         std::shared_ptr<shortcuts::ShortcutCaptureSession> session,
                         std::optional<shortcuts::ShortcutBinding> currentBinding, ShortcutRowActions actions,
                         QWidget* parent)
    : QWidget(parent), session_(std::move(session)), currentBinding_(std::move(currentBinding)) {
  using design::AppButtonSize;
  using design::AppIconButton;
  using design::AppIconButtonKind;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* mainLine = new QHBoxLayout;
  mainLine->setContentsMargins(16, 14, 16, 14);
  mainLine->setSpacing(8);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  texts->addWidget(new design::AppText(title, 13, QFont::Normal, AppPalette::label(), 1, this));
  subtitle_ = new design::AppText(subtitle, 11, QFont::Normal, AppPalette::secondaryLabel(), 0, this);
  texts->addWidget(subtitle_);
  mainLine->addLayout(texts, 1);
  field_ = new ShortcutCaptureField(this);
  mainLine->addWidget(field_);
  cancel_ =
      new AppIconButton(std::string("xmark"), AppIconButtonKind::quiet, AppButtonSize::compact, std::nullopt,
                        QStringLiteral("Cancel shortcut capture"), std::move(actions.onCancel), this);
  confirm_ = new AppIconButton(std::string("checkmark"), AppIconButtonKind::secondary, AppButtonSize::compact,
                               std::nullopt, QStringLiteral("Confirm shortcut capture"),
                               std::move(actions.onConfirm), this);
  edit_ =
      new AppIconButton(std::string("pencil"), AppIconButtonKind::quiet, AppButtonSize::compact, std::nullopt,
                        QStringLiteral("Edit shortcut"), std::move(actions.onBeginCapture), this);
  mainLine->addWidget(cancel_);
  mainLine->addWidget(confirm_);
  mainLine->addWidget(edit_);
  column->addLayout(mainLine);
  messageLine_ = new QWidget(this);
  auto* messageLayout = new QHBoxLayout(messageLine_);
  messageLayout->setContentsMargins(12, 0, 12, 8);
  message_ = new ShortcutRowMessage(messageLine_);
  messageLayout->addWidget(message_);
  messageLayout->addStretch(1);
  column->addWidget(messageLine_);

  const auto follow = [this](const auto&, const auto&) { refresh(); };
  observers_.push_back(session_->isRecording.subscribe(follow));
  observers_.push_back(session_->draftBinding.subscribe(follow));
  observers_.push_back(session_->livePreviewText.subscribe(follow));
  observers_.push_back(session_->conflictEvaluation.subscribe(follow));
  refresh();
}

void ShortcutRow::setCurrentBinding(std::optional<shortcuts::ShortcutBinding> binding) {
  currentBinding_ = std::move(binding);
  refresh();
}

const QString& ShortcutRow::subtitle() const { return subtitle_->text(); }

void ShortcutRow::setSubtitle(const QString& subtitle) { subtitle_->setText(subtitle); }

bool ShortcutRow::isMessageShown() const { return !messageLine_->isHidden(); }

void ShortcutRow::refresh() {
  content_ = ShortcutRowContent::of(*session_, currentBinding_);
  field_->setContent(content_);
  cancel_->setVisible(content_.isRecording);
  confirm_->setVisible(content_.isRecording);
  confirm_->setEnabled(content_.confirmEnabled);
  edit_->setVisible(!content_.isRecording);
  messageLine_->setVisible(content_.blockedMessage.has_value());
  message_->setText(QString::fromStdString(content_.blockedMessage.value_or(std::string())));
}

}  // namespace tavrin::ui::settings
