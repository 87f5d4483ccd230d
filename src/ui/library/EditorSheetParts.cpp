#include "ui/library/EditorSheetParts.h"

#include <QShortcut>
#include <QStackedLayout>

#include "foundation/UnicodeText.h"
#include "ui/design/AppButton.h"
#include "ui/design/AppPalette.h"

namespace tavrin::ui::library {

using design::AppPalette;
using design::AppText;

bool isBlankText(const QString& text) { return foundation::trimmed(text.toStdString()).empty(); }

design::AppCard* makeEditorCard(const QString& title, const QString& subtitle, QVBoxLayout** column) {
  auto* card = new design::AppCard(AppPalette::sheetBackground(), 20, AppPalette::hairline());
  card->setFixedWidth(459);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(24);
  auto* header = new QWidget(card);
  auto* headerLayout = new QVBoxLayout(header);
  headerLayout->setContentsMargins(0, 0, 0, 0);
  headerLayout->setSpacing(4);
  auto* titleText = new AppText(title, 15, QFont::DemiBold, AppPalette::textPrimary(), 1, header);
  titleText->setObjectName(QStringLiteral("editorTitle"));
  auto* subtitleText = new AppText(subtitle, 11, QFont::Medium, AppPalette::textSecondary(), 0, header);
  subtitleText->setObjectName(QStringLiteral("editorSubtitle"));
  headerLayout->addWidget(titleText);
  headerLayout->addWidget(subtitleText);
  layout->addWidget(header);
  *column = layout;
  return card;
}

PlaceholderField::PlaceholderField(const QString& text, const QString& placeholder, Qt::Alignment alignment,
                                   std::function<void(const QString&)> onChanged,
                                   std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent),
      field_(new design::DashboardModalTextField(text, alignment, std::move(onCancel), this)),
      placeholder_(new AppText(placeholder, 13, QFont::Medium, AppPalette::textSecondary(), 1, this)) {
  placeholder_->setColor(AppPalette::textSecondary(), 0.6);
  placeholder_->setAlignment(alignment);
  placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* stack = new QStackedLayout(this);
  stack->setStackingMode(QStackedLayout::StackAll);
  stack->addWidget(field_);
  stack->addWidget(placeholder_);
  placeholder_->raise();
  placeholder_->setVisible(isBlankText(text));
  field_->onTextChanged([this, onChanged = std::move(onChanged)](const QString& text) {
    placeholder_->setVisible(isBlankText(text));
    onChanged(text);
  });
}

QWidget* makeLabelledRow(const QString& label, QWidget* content) {
  auto* row = new design::AppCard(AppPalette::rowFill(), 12);
  row->setFixedHeight(44);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(14, 0, 14, 0);
  layout->setSpacing(12);
  auto* labelText = new AppText(label, 13, QFont::Medium, AppPalette::textPrimary(), 1, row);
  labelText->setFixedWidth(106);
  layout->addWidget(labelText);
  content->setParent(row);
  layout->addWidget(content, 1);
  return row;
}

EditorFooter::EditorFooter(std::function<void()> onCancel, std::function<void()> onSave, QWidget* parent)
    : QWidget(parent),
      message_(new AppText(QString(), 11, QFont::Normal, AppPalette::failureText(), 0, this)) {
  message_->setObjectName(QStringLiteral("validationMessage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(message_);
  message_->hide();
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  auto* cancel = new design::AppButton(QStringLiteral("Cancel"), design::AppButtonKind::outline,
                                       design::AppButtonSize::regular, std::nullopt, false, onCancel, this);
  auto* save = new design::AppButton(QStringLiteral("Save"), design::AppButtonKind::prominent,
                                     design::AppButtonSize::regular, std::nullopt, false, onSave, this);
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  buttons->addWidget(save);
  layout->addLayout(buttons);
  // Escape anywhere in the card, as the Cancel button's keyboard shortcut.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), parent ? parent : this);
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(escape, &QShortcut::activated, this, [onCancel] { onCancel(); });
}

void EditorFooter::setMessage(const std::optional<std::string>& message) {
  message_->setVisible(message.has_value());
  message_->setText(message ? QString::fromStdString(*message) : QString());
}

}  // namespace tavrin::ui::library

namespace tavrin::ui::library {

EditorFooter* finishEditorCard(QWidget& card, QVBoxLayout& column, QLayout* fieldsLayout,
                               std::initializer_list<PlaceholderField*> fields,
                               const std::function<void()>& onCancel, const std::function<void()>& onSave) {
  column.addLayout(fieldsLayout);
  auto* footer = new EditorFooter(onCancel, onSave, &card);
  column.addWidget(footer);
  for (auto* field : fields)
    QObject::connect(&field->field(), &QLineEdit::returnPressed, footer, [onSave] { onSave(); });
  (*fields.begin())->field().requestFocus();
  return footer;
}

}  // namespace tavrin::ui::library
