#pragma once
// The account section of the settings page: the account line and notice, the sync line, the
// sign-in buttons (one per identity provider) and the sign-out button, as the app state's
// account flows leave them; the buttons start those flows. Main thread only.

// Before Qt: the app state's headers use names Qt defines as macros (emit).
#include "ui/settings/AccountSectionModel.h"

#include <QWidget>
#include <array>
#include <vector>

#include "backend/TavrinBackendSession.h"
#include "ui/design/AppButton.h"
#include "ui/design/AppText.h"
#include "ui/settings/SettingsPane.h"

namespace tavrin::ui::settings {

class AccountSection : public QWidget {
 public:
  static constexpr std::array kSignInProviders = {backend::TavrinAuthProvider::email,
                                                  backend::TavrinAuthProvider::google,
                                                  backend::TavrinAuthProvider::apple};

  explicit AccountSection(app::AppState& appState, QWidget* parent = nullptr);

  // Shows what the app state holds now (also done on every change it publishes).
  void refresh();

  QString statusText() const { return status_->text(); }
  QString noticeText() const { return notice_->isHidden() ? QString() : notice_->text(); }
  QString syncText() const { return sync_->isHidden() ? QString() : sync_->text(); }
  design::AppButton& signInButton(backend::TavrinAuthProvider provider) const;
  design::AppButton& signOutButton() const { return *signOut_; }

 private:
  app::AppState& appState_;
  design::AppText* status_ = nullptr;
  design::AppText* notice_ = nullptr;
  design::AppText* sync_ = nullptr;
  std::array<design::AppButton*, kSignInProviders.size()> signIn_{};
  design::AppButton* signOut_ = nullptr;
  std::vector<runtime::Subscription> subscriptions_;
};

// Adds the section to the settings page.
void installAccountSection(SettingsPane& pane, app::AppState& appState);

}  // namespace tavrin::ui::settings
