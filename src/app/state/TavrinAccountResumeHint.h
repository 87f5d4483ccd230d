#pragma once
// The account last signed in, offered again on the sign-in screen. Stored as the JSON
// data of one object under "tavrin.account.resumeHint" (dates in ISO 8601). Plain
// value; main executor.

#include <optional>
#include <string>

#include "foundation/JsonCoding.h"
#include "foundation/UserDefaults.h"

namespace tavrin::app {

struct TavrinAccountResumeHint {
  static constexpr std::string_view kDefaultsKey = "tavrin.account.resumeHint";

  std::string accountID;
  std::string email;
  std::optional<std::string> displayName{};
  runtime::WallTime lastSeenAt{};

  bool operator==(const TavrinAccountResumeHint&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAccountResumeHint, accountID, email, displayName, lastSeenAt)

  // The stored hint; a missing or undecodable value counts as no hint.
  static std::optional<TavrinAccountResumeHint> load(const foundation::UserDefaults& defaults);
  void save(foundation::UserDefaults& defaults) const;
};

}  // namespace tavrin::app
