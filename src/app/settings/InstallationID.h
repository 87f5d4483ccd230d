#pragma once
// The installation identifier sent when a backend session is created, and the preview-host
// check.

#include <string>
#include <string_view>

namespace tavrin::foundation {
class RandomSource;
class UserDefaults;
}  // namespace tavrin::foundation

namespace tavrin::app {

inline constexpr std::string_view kInstallationIDKey = "tavrinInstallationID";

// The stored installation identifier, unchanged; a missing or blank one is replaced by a new
// lower-case UUID, which is stored.
std::string loadOrCreateInstallationID(foundation::UserDefaults& defaults, foundation::RandomSource& random);

// True exactly when XCODE_RUNNING_FOR_PREVIEWS is "1".
bool isRunningForPreviews();

}  // namespace tavrin::app
