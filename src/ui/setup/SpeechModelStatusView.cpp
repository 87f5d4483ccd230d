#include "ui/setup/SpeechModelStatusView.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "app/speech/SpeechModel.h"
#include "ui/design/AppPalette.h"
#include "ui/setup/ModelDownloadRow.h"
#include "ui/setup/SetupText.h"
#include "ui/setup/VocabularyModelStatusView.h"

namespace tavrin::ui::setup {

SpeechModelStatusView::SpeechModelStatusView(app::SpeechModel& model, Where where, QWidget* parent)
    : QWidget(parent),
      model_(model),
      where_(where),
      title_(makeSetupLabel({}, SetupTextStyle::body)),
      detail_(makeSetupLabel({}, SetupTextStyle::secondary)),
      download_(new ModelDownloadRow(
          QStringLiteral("ModelDownload"), QStringLiteral("Speech model download"),
          [&model] { model.cancelModelWarmup("setup_cancel"); },
          [&model] { model.retryModelWarmup("quick_start_retry", false); }, this)),
      vocabulary_(new VocabularyModelStatusView(model, this)) {
  setObjectName(QStringLiteral("SpeechModelStatusView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  QFont font = title_->font();
  font.setWeight(QFont::DemiBold);
  title_->setFont(font);
  detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(title_);
  layout->addWidget(detail_);
  layout->addWidget(download_);
  layout->addWidget(vocabulary_);
  refresh();
  subscriptions_.push_back(
      model_.modelWarmupStatus.subscribe([this](const auto&, const auto&) { refresh(); }));
}

QString SpeechModelStatusView::titleText() const { return title_->text(); }
QString SpeechModelStatusView::detailText() const { return detail_->text(); }

void SpeechModelStatusView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && detailColor_) colorSetupLabel(*detail_, *detailColor_, *this);
}

void SpeechModelStatusView::refresh() {
  const auto status = model_.modelWarmupStatus.get();
  const auto* failed = std::get_if<app::ModelWarmupStatus::Failed>(&status.value);
  const auto [title, detail] = model_.speechModelStatusTitleAndDetail(where_ == Where::setUp);
  title_->setText(QString::fromStdString(title));
  // A failure says what went wrong and what to do, which the short detail leaves out.
  detail_->setText(QString::fromStdString(failed ? failed->message : detail));
  detailColor_ = failed ? &design::AppPalette::failureText() : &design::AppPalette::secondaryLabel();
  colorSetupLabel(*detail_, *detailColor_, *this);
  download_->present(status, model_.speechModelWarmupProgressText().value_or(""));
}

}  // namespace tavrin::ui::setup
