#include "ui/settings/SettingsCard.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/design/AppDivider.h"
#include "ui/design/AppPalette.h"
#include "ui/design/AppText.h"

namespace tavrin::ui::settings {

SettingsCard::SettingsCard(QWidget* parent)
    : design::AppCard(design::AppPalette::cardBackground(), 12, std::nullopt, parent),
      rows_(new QVBoxLayout) {
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  setLayout(rows_);
}

void SettingsCard::addRow(const QString& title, const QString& detail, QWidget* control) {
  if (rows_->count() > 0) {
    auto* divider = new design::AppDivider(this);
    divider->setContentsMargins(12, 0, 12, 0);
    rows_->addWidget(divider);
  }
  auto* row = new QWidget(this);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(16, 12, 16, 12);
  line->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(new design::AppText(title, 13, QFont::Normal, design::AppPalette::textPrimary(), 0, row));
  if (!detail.isEmpty())
    texts->addWidget(
        new design::AppText(detail, 11, QFont::Normal, design::AppPalette::secondaryLabel(), 0, row));
  line->addLayout(texts, 1);
  if (control) {
    control->setParent(row);
    control->setAccessibleName(title);
    line->addWidget(control, 0, Qt::AlignVCenter);
  }
  // At least its natural height: in the pane's scrolling column a long card scrolls rather
  // than squeezing its rows of wrapping text to nothing.
  row->setMinimumHeight(row->sizeHint().height());
  rows_->addWidget(row);
}

QCheckBox* SettingsCard::addSwitch(SettingSwitch setting) {
  auto* box = new QCheckBox;
  const QString title = QString::fromStdString(setting.title);
  addRow(title, QString::fromStdString(setting.detail), box);
  const std::size_t index = switches_.size();
  switches_.push_back({box, std::move(setting)});
  const BoundSwitch& bound = switches_.back();
  showValue(bound);
  connect(box, &QCheckBox::toggled, this, [this, index](bool on) {
    const BoundSwitch& changed = switches_[index];
    if (on != changed.setting.read()) changed.setting.write(on);
    // The owner may refuse or correct the value (a login item that failed to register).
    showValue(changed);
  });
  subscriptions_.push_back(bound.setting.observe([this, index] { showValue(switches_[index]); }));
  return box;
}

QCheckBox* SettingsCard::switchNamed(const QString& title) const {
  for (const auto& bound : switches_)
    if (bound.box->accessibleName() == title) return bound.box;
  return nullptr;
}

void SettingsCard::showValue(const BoundSwitch& bound) const {
  const QSignalBlocker quiet(bound.box);
  bound.box->setChecked(bound.setting.read());
}

}  // namespace tavrin::ui::settings
