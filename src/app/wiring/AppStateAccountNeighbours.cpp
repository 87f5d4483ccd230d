// What the account asks of the app state's flows: the installation, the synchronisation and
// the assistant instructions a signed-in session starts, and what a sign-out drops.
#include "app/AppState.h"
#include "app/account/AccountNeighbours.h"
#include "app/ask/AssistantInstructions.h"
#include "app/library/LibrarySync.h"

namespace tavrin::app {

std::string AppStateAccountNeighbours::installationID() const { return state_.installationID(); }

void AppStateAccountNeighbours::startAssetSync(std::string_view reason) {
  state_.librarySync().startAssetSync(reason);
}

void AppStateAccountNeighbours::startAssistantInstructionsLoad(std::string_view reason) {
  state_.startAssistantInstructionsLoad(reason);
}

// In this order: the runs stop, the cursors and tombstones go, unsaved instructions are dropped.
void AppStateAccountNeighbours::accountSignOutStarted() {
  state_.librarySync().stopAndForget();
  state_.assistantInstructions().discardUnsavedAssistantInstructions();
}

}  // namespace tavrin::app
