#include "ui/settings/SettingsPane.h"

#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/design/DashboardPageHeader.h"

namespace tavrin::ui::settings {
namespace {

std::size_t settingsSectionIndex(SettingsSection section) { return static_cast<std::size_t>(section); }

QWidget* makeSettingsSectionBlock(const QString& title, QWidget* content) {
  auto* block = new QWidget;
  auto* layout = new QVBoxLayout(block);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* heading = new QLabel(title, block);
  QFont font = heading->font();
  font.setPixelSize(13);
  font.setWeight(QFont::DemiBold);
  heading->setFont(font);
  layout->addWidget(heading);
  layout->addWidget(content);
  return block;
}

}  // namespace

SettingsPane::SettingsPane(QWidget* parent) : QScrollArea(parent), column_(nullptr) {
  setObjectName(QStringLiteral("SettingsPane"));
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  auto* inner = new QWidget;
  auto* layout = new QVBoxLayout(inner);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(20);
  layout->addWidget(new design::DashboardPageHeader(QStringLiteral("Settings"), std::nullopt));
  column_ = new QVBoxLayout;
  column_->setSpacing(24);
  layout->addLayout(column_);
  layout->addStretch(1);
  setWidget(inner);
}

void SettingsPane::addSection(SettingsSection section, const QString& title, const SectionFactory& factory) {
  Entry& entry = entries_[settingsSectionIndex(section)];
  if (entry.block) {
    column_->removeWidget(entry.block);
    entry.block->hide();
    entry.block->deleteLater();
    entry = {};
  }
  entry.content = factory();
  entry.block = makeSettingsSectionBlock(title, entry.content);
  column_->insertWidget(columnIndexFor(section), entry.block);
}

int SettingsPane::columnIndexFor(SettingsSection section) const {
  int index = 0;
  for (const SettingsSection earlier : kSettingsSections) {
    if (earlier == section) break;
    if (entries_[settingsSectionIndex(earlier)].block) ++index;
  }
  return index;
}

QWidget* SettingsPane::section(SettingsSection section) const {
  return entries_[settingsSectionIndex(section)].content;
}

QWidget* SettingsPane::sectionBlock(SettingsSection section) const {
  return entries_[settingsSectionIndex(section)].block;
}

SettingsSection SettingsPane::sectionFor(app::AISettingsFocusTarget target) {
  switch (target) {
    case app::AISettingsFocusTarget::account:
      return SettingsSection::account;
    case app::AISettingsFocusTarget::ai:
    case app::AISettingsFocusTarget::commandModeModel:
      return SettingsSection::formatting;
  }
  return SettingsSection::general;
}

void SettingsPane::focus(app::AISettingsFocusTarget target) {
  focusTarget_ = target;
  QWidget* block = sectionBlock(sectionFor(target));
  if (!block) return;
  widget()->adjustSize();
  // The section's top at the top of the view, as far as the column reaches.
  verticalScrollBar()->setValue(block->mapTo(widget(), QPoint(0, 0)).y());
}

}  // namespace tavrin::ui::settings
