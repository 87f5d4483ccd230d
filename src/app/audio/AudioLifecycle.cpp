// The app state's side of output muting. The audio lifecycle issue adds the muting of a
// capture, its logging and the device listeners; until then a setting change and a
// launch recovery report nothing further.
#include "app/AppState.h"

namespace tavrin::app {

void AppState::applyMuteOtherAudioSetting() {}

void AppState::logSystemOutputMutingResult(const audio::SystemAudioMutingResult&, std::string_view,
                                           std::string_view, std::optional<foundation::Uuid>) {}

}  // namespace tavrin::app
