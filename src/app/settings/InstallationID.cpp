// The installation identifier sent when a backend session is created, and the
// preview-host check.
#include "app/AppState.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/UnicodeText.h"
#include "foundation/Uuid.h"

namespace tavrin::app {

std::string AppState::loadOrCreateInstallationID(foundation::UserDefaults& defaults,
                                                 foundation::RandomSource& random) {
  if (auto stored = defaults.string(kInstallationIDKey); stored && !foundation::trimmed(*stored).empty())
    return *stored;
  std::string created = foundation::Uuid::random(random).lowercaseString();
  defaults.setString(kInstallationIDKey, created);
  return created;
}

bool AppState::isRunningForPreviews() {
  return foundation::environmentValue("XCODE_RUNNING_FOR_PREVIEWS") == std::optional<std::string>("1");
}

}  // namespace tavrin::app
