#include "app/settings/InstallationID.h"

#include "foundation/RandomSource.h"
#include "foundation/UserDefaults.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/UnicodeText.h"
#include "foundation/Uuid.h"

namespace tavrin::app {

std::string loadOrCreateInstallationID(foundation::UserDefaults& defaults,
                                       foundation::RandomSource& random) {
  if (auto stored = defaults.string(kInstallationIDKey); stored && !foundation::trimmed(*stored).empty())
    return *stored;
  std::string created = foundation::Uuid::random(random).lowercaseString();
  defaults.setString(kInstallationIDKey, created);
  return created;
}

bool isRunningForPreviews() {
  return foundation::environmentValue("XCODE_RUNNING_FOR_PREVIEWS") == std::optional<std::string>("1");
}

}  // namespace tavrin::app
