#include "ui/setup/SpeechModelStatusView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

#include "app/AppState.h"
#include "ui/design/AppButton.h"
#include "ui/setup/SetupText.h"

namespace tavrin::ui::setup {

SpeechModelStatusView::SpeechModelStatusView(app::AppState& appState, QWidget* parent)
    : QWidget(parent),
      appState_(appState),
      title_(makeSetupLabel({}, SetupTextStyle::body)),
      detail_(makeSetupLabel({}, SetupTextStyle::secondary)),
      bar_(new QProgressBar(this)),
      progress_(makeSetupLabel({}, SetupTextStyle::secondary)),
      vocabulary_(makeSetupLabel({}, SetupTextStyle::secondary)) {
  setObjectName(QStringLiteral("SpeechModelStatusView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  QFont font = title_->font();
  font.setWeight(QFont::DemiBold);
  title_->setFont(font);
  detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bar_->setRange(0, 100);
  bar_->setTextVisible(false);
  bar_->setFixedHeight(6);
  bar_->setAccessibleName(QStringLiteral("Speech model download"));
  layout->addWidget(title_);
  layout->addWidget(detail_);
  layout->addWidget(bar_);
  auto* row = new QHBoxLayout;
  row->addWidget(progress_, 1);
  cancel_ = new design::AppButton(QStringLiteral("Cancel"), design::AppButtonKind::outline,
                                  design::AppButtonSize::regular, std::nullopt, false, [this] { cancel(); });
  cancel_->setObjectName(QStringLiteral("cancelModelDownload"));
  retry_ = new design::AppButton(QStringLiteral("Retry"), design::AppButtonKind::prominent,
                                 design::AppButtonSize::regular, std::nullopt, false, [this] { retry(); });
  retry_->setObjectName(QStringLiteral("retryModelDownload"));
  row->addWidget(cancel_);
  row->addWidget(retry_);
  layout->addLayout(row);
  auto* vocabularyRow = new QHBoxLayout;
  vocabularyRow->addWidget(vocabulary_, 1);
  vocabularyRetry_ = new design::AppButton(QStringLiteral("Retry"), design::AppButtonKind::outline,
                                           design::AppButtonSize::regular, std::nullopt, false,
                                           [this] { retryVocabulary(); });
  vocabularyRetry_->setObjectName(QStringLiteral("retryVocabularyModel"));
  vocabularyRow->addWidget(vocabularyRetry_);
  layout->addLayout(vocabularyRow);
  refresh();
  const auto onChange = [this](const auto&, const auto&) { refresh(); };
  subscriptions_.push_back(appState_.modelWarmupStatus.subscribe(onChange));
  subscriptions_.push_back(appState_.vocabularyModelStatus.subscribe(onChange));
}

QString SpeechModelStatusView::titleText() const { return title_->text(); }
QString SpeechModelStatusView::detailText() const { return detail_->text(); }
QString SpeechModelStatusView::progressText() const { return progress_->text(); }
int SpeechModelStatusView::progressPercent() const { return bar_->isHidden() ? -1 : bar_->value(); }
bool SpeechModelStatusView::canCancel() const { return !cancel_->isHidden(); }
bool SpeechModelStatusView::canRetry() const { return !retry_->isHidden(); }

void SpeechModelStatusView::cancel() { appState_.cancelModelWarmup("setup_cancel"); }

void SpeechModelStatusView::retry() { appState_.retryModelWarmup("quick_start_retry", false); }

QString SpeechModelStatusView::vocabularyText() const { return vocabulary_->text(); }
bool SpeechModelStatusView::canRetryVocabulary() const { return !vocabularyRetry_->isHidden(); }
void SpeechModelStatusView::retryVocabulary() { appState_.retryVocabularyModel("settings_retry"); }

void SpeechModelStatusView::refresh() {
  const auto status = appState_.modelWarmupStatus.get();
  const auto* failed = std::get_if<app::ModelWarmupStatus::Failed>(&status.value);
  const bool downloading = std::holds_alternative<app::ModelWarmupStatus::Downloading>(status.value);
  const auto [title, detail] = appState_.speechModelStatusTitleAndDetail();
  title_->setText(QString::fromStdString(title));
  // A failure says what went wrong and what to do, which the short detail leaves out.
  detail_->setText(QString::fromStdString(failed ? failed->message : detail));
  const auto fraction = appState_.speechModelDownloadFraction();
  bar_->setVisible(downloading && fraction.has_value());
  if (fraction) bar_->setValue(static_cast<int>(std::lround(*fraction * 100)));
  QString progress;
  if (downloading) {
    progress = QString::fromStdString(appState_.speechModelWarmupProgressText().value_or(""));
    if (const auto bytes = appState_.speechModelDownloadBytesText())
      progress += QStringLiteral(" ") + QString::fromStdString(*bytes);
  }
  progress_->setText(progress);
  progress_->setVisible(downloading);
  cancel_->setHidden(!downloading);
  retry_->setHidden(!failed);
  const auto vocabulary = appState_.vocabularyModelStatusText();
  vocabulary_->setText(QString::fromStdString(vocabulary.value_or("")));
  vocabulary_->setHidden(!vocabulary);
  vocabularyRetry_->setHidden(
      !std::holds_alternative<app::ModelWarmupStatus::Failed>(appState_.vocabularyModelStatus.get().value));
}

}  // namespace tavrin::ui::setup
