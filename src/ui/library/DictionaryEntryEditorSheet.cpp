#include "ui/library/DictionaryEntryEditorSheet.h"

#include <QVBoxLayout>

namespace tavrin::ui::library {

DictionaryEntryEditorSheet::DictionaryEntryEditorSheet(
    DictionaryEntryEditorDraft& draft, std::function<std::optional<std::string>()> validationMessage,
    std::function<void()> onCancel, std::function<void()> onSave, QWidget* parent)
    : QWidget(parent), draft_(draft), validationMessage_(std::move(validationMessage)) {
  const bool creating = draft.mode == DictionaryEntryEditorDraft::Mode::create;
  QVBoxLayout* column = nullptr;
  auto* card =
      makeEditorCard(creating ? QStringLiteral("Add word") : QStringLiteral("Edit word"),
                     creating ? QStringLiteral("Teach Tavrin a name, jargon term, or phrase you use often")
                              : QStringLiteral("Update this dictionary entry"),
                     &column);
  card->setFixedHeight(252);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(card);
  card->setParent(this);

  auto* fields = new QVBoxLayout;
  fields->setSpacing(12);
  term_ = new PlaceholderField(
      QString::fromStdString(draft.term), QStringLiteral("e.g. \"Tavrin\""), Qt::AlignRight,
      [this](const QString& text) {
        draft_.term = text.toStdString();
        refreshValidation();
      },
      onCancel);
  description_ = new PlaceholderField(
      QString::fromStdString(draft.description), QStringLiteral("Optional context"), Qt::AlignRight,
      [this](const QString& text) {
        draft_.description = text.toStdString();
        refreshValidation();
      },
      onCancel);
  fields->addWidget(makeLabelledRow(QStringLiteral("Word or phrase"), term_));
  fields->addWidget(makeLabelledRow(QStringLiteral("Description"), description_));
  footer_ = finishEditorCard(*card, *column, fields, {term_, description_}, onCancel, onSave);
  refreshValidation();
}

void DictionaryEntryEditorSheet::refreshValidation() { footer_->setMessage(validationMessage_()); }

}  // namespace tavrin::ui::library
