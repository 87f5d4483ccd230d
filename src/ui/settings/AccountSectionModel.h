#pragma once
// What the account section of the settings page shows, without Qt: the account line, the
// notice, the synchronisation line and which of the sign-in and sign-out buttons are
// offered. Without a backend configuration the account is unavailable and nothing is
// offered. Main executor only.

#include <optional>
#include <string>

#include "app/AppState.h"

namespace tavrin::ui::settings {

struct AccountSectionView {
  std::string statusLine;
  std::optional<std::string> notice;
  // The synchronisation of snippets and dictionary, while an account is held.
  std::optional<std::string> syncLine;
  bool offersSignIn = false;
  bool offersSignOut = false;
  bool operator==(const AccountSectionView&) const = default;
};

// The account as the app state holds it now.
AccountSectionView accountSectionView(const app::AppState& appState);

}  // namespace tavrin::ui::settings
