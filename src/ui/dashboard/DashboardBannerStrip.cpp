#include "ui/dashboard/DashboardBannerStrip.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/library/UnsavedChanges.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/speech/SpeechModel.h"
#include "app/startup/Permissions.h"
#include "ui/design/AppButton.h"
#include "ui/design/AppCard.h"
#include "ui/design/AppPalette.h"
#include "ui/design/AppText.h"

namespace tavrin::ui::dashboard {
namespace {

QWidget* makeDashboardBannerCard(const DashboardBanner& banner, QWidget* parent) {
  auto* card =
      new design::AppCard(design::AppPalette::cardBackground(), 10, design::AppPalette::warning(), parent);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 10, 14, 10);
  row->setSpacing(12);
  row->addWidget(new design::AppText(QString::fromStdString(banner.text), 12, QFont::Normal,
                                     design::AppPalette::textPrimary(), 0, card),
                 1);
  if (banner.action) {
    auto* button =
        new design::AppButton(QString::fromStdString(banner.actionTitle), design::AppButtonKind::outline,
                              design::AppButtonSize::compact, std::nullopt, false, banner.action, card);
    button->setObjectName(QStringLiteral("bannerAction"));
    row->addWidget(button, 0, Qt::AlignVCenter);
  }
  return card;
}

}  // namespace

DashboardBannerStrip::DashboardBannerStrip(app::AppState& appState, QWidget* parent, BannerSource source)
    : QWidget(parent), appState_(appState), source_(source), column_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("DashboardBannerStrip"));
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(8);
  const auto onChange = [this](const auto&, const auto&) { refresh(); };
  subscriptions_.push_back(appState_.shortcuts().hotkeyProtectionState.subscribe(onChange));
  subscriptions_.push_back(appState_.permissions().isAccessibilityGranted.subscribe(onChange));
  subscriptions_.push_back(appState_.permissions().micPermissionGranted.subscribe(onChange));
  subscriptions_.push_back(appState_.speechModel().modelWarmupStatus.subscribe(onChange));
  subscriptions_.push_back(appState_.unsavedChanges().notice.subscribe(onChange));
  refresh();
}

void DashboardBannerStrip::refresh() {
  for (QWidget* card : cards_) {
    column_->removeWidget(card);
    card->hide();
    card->deleteLater();
  }
  cards_.clear();
  banners_ = source_(appState_);
  for (const auto& banner : banners_) {
    cards_.push_back(makeDashboardBannerCard(banner, this));
    column_->addWidget(cards_.back());
  }
  column_->setContentsMargins(0, banners_.empty() ? 0 : 12, 0, 0);
}

void DashboardBannerStrip::clickAction(std::size_t index) {
  if (auto* button = cards_.at(index)->findChild<QAbstractButton*>(QStringLiteral("bannerAction")))
    button->click();
}

}  // namespace tavrin::ui::dashboard
