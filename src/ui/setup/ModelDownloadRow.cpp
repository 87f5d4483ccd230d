#include "ui/setup/ModelDownloadRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

#include "ui/design/AppButton.h"
#include "ui/setup/SetupText.h"

namespace tavrin::ui::setup {

ModelDownloadRow::ModelDownloadRow(const QString& name, const QString& accessibleName,
                                   std::function<void()> cancel, std::function<void()> retry, QWidget* parent)
    : QWidget(parent),
      bar_(new QProgressBar(this)),
      progress_(makeSetupLabel({}, SetupTextStyle::secondary)),
      onCancel_(std::move(cancel)),
      onRetry_(std::move(retry)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  bar_->setRange(0, 100);
  bar_->setTextVisible(false);
  bar_->setFixedHeight(6);
  bar_->setAccessibleName(accessibleName);
  layout->addWidget(bar_);
  auto* row = new QHBoxLayout;
  row->addWidget(progress_, 1);
  cancel_ =
      new design::AppButton(QStringLiteral("Cancel"), design::AppButtonKind::outline,
                            design::AppButtonSize::regular, std::nullopt, false, [this] { this->cancel(); });
  cancel_->setObjectName(QStringLiteral("cancel") + name);
  retry_ =
      new design::AppButton(QStringLiteral("Retry"), design::AppButtonKind::prominent,
                            design::AppButtonSize::regular, std::nullopt, false, [this] { this->retry(); });
  retry_->setObjectName(QStringLiteral("retry") + name);
  row->addWidget(cancel_);
  row->addWidget(retry_);
  layout->addLayout(row);
}

void ModelDownloadRow::present(const app::ModelWarmupStatus& status, const std::string& progressText) {
  const bool downloading = std::holds_alternative<app::ModelWarmupStatus::Downloading>(status.value);
  const bool failed = std::holds_alternative<app::ModelWarmupStatus::Failed>(status.value);
  const auto fraction = status.downloadFraction();
  bar_->setVisible(downloading && fraction.has_value());
  if (fraction) bar_->setValue(static_cast<int>(std::lround(*fraction * 100)));
  QString progress;
  if (downloading) {
    progress = QString::fromStdString(progressText);
    if (const auto bytes = status.downloadBytesText())
      progress += QStringLiteral(" ") + QString::fromStdString(*bytes);
  }
  progress_->setText(progress);
  progress_->setVisible(downloading);
  cancel_->setHidden(!downloading);
  retry_->setHidden(!failed);
  setHidden(!downloading && !failed);
}

QString ModelDownloadRow::progressText() const { return progress_->text(); }
int ModelDownloadRow::progressPercent() const { return bar_->isHidden() ? -1 : bar_->value(); }
bool ModelDownloadRow::canCancel() const { return !cancel_->isHidden(); }
bool ModelDownloadRow::canRetry() const { return !retry_->isHidden(); }
void ModelDownloadRow::cancel() { onCancel_(); }
void ModelDownloadRow::retry() { onRetry_(); }

}  // namespace tavrin::ui::setup
