#include "foundation/UpdateManager.h"

#include "foundation/ProcessEnvironment.h"
#include "platform/proc/ProcReaders.h"

namespace tavrin::foundation {

UpdateManager::UpdateManager(bool startUpdater)
    : UpdateManager(LaunchFacts{startUpdater, isHostedByTestRunner(),
                                environmentValue("XCODE_RUNNING_FOR_PREVIEWS"), proc::executablePath()}) {}

UpdateManager::UpdateManager(const LaunchFacts& facts) {
  if (!facts.startUpdater || facts.hostedByTestRunner || facts.previewsVariable == "1") return;
  hasController_ = true;
  // A development build has an updater that is never started.
  updaterStarted_ = facts.executablePath.string().find("/DerivedData/") == std::string::npos;
}

}  // namespace tavrin::foundation
