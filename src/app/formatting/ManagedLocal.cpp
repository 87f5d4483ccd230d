// The app state's side of the managed local formatter. Its server is not wired into the app
// state yet: the runtime counts as inactive and there is nothing to stop.
#include "app/AppState.h"

namespace tavrin::app {

bool AppState::isManagedLocalRuntimeActive() const { return false; }

void AppState::stopManagedLocalDaemon(std::string_view) {}

}  // namespace tavrin::app
