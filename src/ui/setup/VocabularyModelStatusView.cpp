#include "ui/setup/VocabularyModelStatusView.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "app/speech/SpeechModel.h"
#include "ui/design/AppPalette.h"
#include "ui/setup/ModelDownloadRow.h"
#include "ui/setup/SetupText.h"

namespace tavrin::ui::setup {

VocabularyModelStatusView::VocabularyModelStatusView(app::SpeechModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      text_(makeSetupLabel({}, SetupTextStyle::secondary)),
      download_(new ModelDownloadRow(
          QStringLiteral("VocabularyModel"), QStringLiteral("Vocabulary model download"),
          [&model] { model.cancelVocabularyModel("settings_cancel"); },
          [&model] { model.retryVocabularyModel("settings_retry"); }, this)) {
  setObjectName(QStringLiteral("VocabularyModelStatusView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(text_);
  layout->addWidget(download_);
  refresh();
  subscriptions_.push_back(
      model_.vocabularyModelStatus.subscribe([this](const auto&, const auto&) { refresh(); }));
}

QString VocabularyModelStatusView::text() const { return text_->text(); }

void VocabularyModelStatusView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && textColor_) colorSetupLabel(*text_, *textColor_, *this);
}

void VocabularyModelStatusView::refresh() {
  const auto text = model_.vocabularyModelStatusText();
  text_->setText(QString::fromStdString(text.value_or("")));
  const bool failed =
      std::holds_alternative<app::ModelWarmupStatus::Failed>(model_.vocabularyModelStatus.get().value);
  textColor_ = failed ? &design::AppPalette::failureText() : &design::AppPalette::secondaryLabel();
  colorSetupLabel(*text_, *textColor_, *this);
  download_->present(model_.vocabularyModelStatus.get(), model_.vocabularyModelProgressText().value_or(""));
  setHidden(!text);
}

}  // namespace tavrin::ui::setup
