#include "ui/settings/AccountSectionModel.h"
#include "app/account/Account.h"

namespace tavrin::ui::settings {
namespace {

using AccountStatus = app::TavrinAccountStatus;

constexpr const char* kAccountUnavailableNotice = "Tavrin account is unavailable in this build.";

std::optional<std::string> accountSyncLine(app::TavrinSyncStatus status) {
  switch (status) {
    case app::TavrinSyncStatus::off:
      return "Snippets and dictionary stay on this computer.";
    case app::TavrinSyncStatus::syncing:
      return "Syncing snippets and dictionary\u2026";
    case app::TavrinSyncStatus::on:
      return "Snippets and dictionary sync with your account.";
    case app::TavrinSyncStatus::needsAttention:
      return "Snippets and dictionary could not sync. Tavrin tries again later.";
  }
  return std::nullopt;
}

}  // namespace

AccountSectionView accountSectionView(const app::AppState& appState) {
  AccountSectionView view;
  // A build without a backend has no account, whatever a flow published before it knew.
  if (!appState.account().tavrinAppConfig() || !appState.account().tavrinAPIClient()) {
    view.statusLine = std::string(app::Account::accountStatusText(AccountStatus::unavailable));
    view.notice = kAccountUnavailableNotice;
    return view;
  }
  const auto status = appState.account().tavrinAccountStatus.get();
  view.statusLine = appState.account().accountStatusLine();
  view.notice = appState.account().tavrinAccountNotice.get();
  // A notice that only says the status again ("Signed out." under "Signed out") is shown once.
  if (view.notice && (*view.notice == view.statusLine || *view.notice == view.statusLine + "."))
    view.notice.reset();
  switch (status) {
    case AccountStatus::unavailable:
      view.notice = view.notice.value_or(kAccountUnavailableNotice);
      break;
    case AccountStatus::signedOut:
    case AccountStatus::signingIn:
      // A new attempt replaces one whose window was lost.
      view.offersSignIn = true;
      break;
    case AccountStatus::reconnectRequired:
      view.offersSignIn = true;
      view.offersSignOut = true;
      break;
    case AccountStatus::refreshing:
    case AccountStatus::signedIn:
    case AccountStatus::offlineGrace:
      view.offersSignOut = true;
      break;
  }
  if (status == AccountStatus::signedIn)
    view.syncLine = accountSyncLine(appState.account().tavrinSyncStatus.get());
  return view;
}

}  // namespace tavrin::ui::settings
