#include "ui/setup/VocabularyModelStatusView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "ui/setup/ModelDownloadRow.h"
#include "ui/setup/SetupText.h"

namespace tavrin::ui::setup {

VocabularyModelStatusView::VocabularyModelStatusView(app::AppState& appState, QWidget* parent)
    : QWidget(parent),
      appState_(appState),
      text_(makeSetupLabel({}, SetupTextStyle::secondary)),
      download_(new ModelDownloadRow(
          QStringLiteral("VocabularyModel"), QStringLiteral("Vocabulary model download"),
          [&appState] { appState.cancelVocabularyModel("settings_cancel"); },
          [&appState] { appState.retryVocabularyModel("settings_retry"); }, this)) {
  setObjectName(QStringLiteral("VocabularyModelStatusView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(text_);
  layout->addWidget(download_);
  refresh();
  subscriptions_.push_back(
      appState_.vocabularyModelStatus.subscribe([this](const auto&, const auto&) { refresh(); }));
}

QString VocabularyModelStatusView::text() const { return text_->text(); }

void VocabularyModelStatusView::refresh() {
  const auto text = appState_.vocabularyModelStatusText();
  text_->setText(QString::fromStdString(text.value_or("")));
  download_->present(appState_.vocabularyModelStatus.get(),
                     appState_.vocabularyModelProgressText().value_or(""));
  setHidden(!text);
}

}  // namespace tavrin::ui::setup
