#include "ui/settings/AccountSection.h"
#include "app/account/Account.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/design/AppPalette.h"

namespace tavrin::ui::settings {
namespace {

QString accountSignInTitle(backend::TavrinAuthProvider provider) {
  switch (provider) {
    case backend::TavrinAuthProvider::email:
      return QStringLiteral("Sign In with Email");
    case backend::TavrinAuthProvider::google:
      return QStringLiteral("Sign In with Google");
    case backend::TavrinAuthProvider::apple:
      break;
  }
  return QStringLiteral("Sign In with Apple");
}

}  // namespace

AccountSection::AccountSection(app::AppState& appState, QWidget* parent)
    : QWidget(parent), appState_(appState) {
  setObjectName(QStringLiteral("AccountSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  status_ = new design::AppText({}, 13, QFont::Normal, design::AppPalette::textPrimary(), 1, this);
  column->addWidget(status_);
  notice_ = new design::AppText({}, 11, QFont::Normal, design::AppPalette::secondaryLabel(), 0, this);
  column->addWidget(notice_);
  sync_ = new design::AppText({}, 11, QFont::Normal, design::AppPalette::secondaryLabel(), 0, this);
  column->addWidget(sync_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  for (std::size_t index = 0; index < kSignInProviders.size(); ++index) {
    const auto provider = kSignInProviders[index];
    signIn_[index] = new design::AppButton(
        accountSignInTitle(provider),
        index == 0 ? design::AppButtonKind::prominent : design::AppButtonKind::outline,
        design::AppButtonSize::compact, std::nullopt, false,
        [this, provider] { appState_.account().beginSignIn(provider); }, this);
    buttons->addWidget(signIn_[index]);
  }
  signOut_ = new design::AppButton(
      QStringLiteral("Sign Out"), design::AppButtonKind::outline, design::AppButtonSize::compact,
      std::nullopt, false, [this] { appState_.account().beginSignOut(); }, this);
  buttons->addWidget(signOut_);
  buttons->addStretch(1);
  column->addSpacing(6);
  column->addLayout(buttons);

  const auto onChange = [this](const auto&, const auto&) { refresh(); };
  subscriptions_.push_back(appState_.account().tavrinAccountStatus.subscribe(onChange));
  subscriptions_.push_back(appState_.account().tavrinAccount.subscribe(onChange));
  subscriptions_.push_back(appState_.account().tavrinAccountNotice.subscribe(onChange));
  subscriptions_.push_back(appState_.account().tavrinAccountResumeHint.subscribe(onChange));
  subscriptions_.push_back(appState_.account().tavrinSyncStatus.subscribe(onChange));
  refresh();
}

design::AppButton& AccountSection::signInButton(backend::TavrinAuthProvider provider) const {
  for (std::size_t index = 0; index < kSignInProviders.size(); ++index)
    if (kSignInProviders[index] == provider) return *signIn_[index];
  return *signIn_.front();
}

void AccountSection::refresh() {
  const auto view = accountSectionView(appState_);
  status_->setText(QString::fromStdString(view.statusLine));
  notice_->setText(QString::fromStdString(view.notice.value_or(std::string())));
  notice_->setVisible(view.notice.has_value());
  sync_->setText(QString::fromStdString(view.syncLine.value_or(std::string())));
  sync_->setVisible(view.syncLine.has_value());
  for (auto* button : signIn_) button->setVisible(view.offersSignIn);
  signOut_->setVisible(view.offersSignOut);
}

void installAccountSection(SettingsPane& pane, app::AppState& appState) {
  pane.addSection(SettingsSection::account, QStringLiteral("Account"),
                  [&appState] { return new AccountSection(appState); });
}

}  // namespace tavrin::ui::settings
