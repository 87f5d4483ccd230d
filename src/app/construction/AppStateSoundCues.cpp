// The sound cues a capture plays, made on first use.
#include "app/AppState.h"
#include "audio/SoundCues.h"
#include "platform/proc/ProcReaders.h"

namespace tavrin::app {

// The installed sounds beside the executable, else the source tree's (a build run in place).
audio::SoundCues& AppState::soundCues() {
  if (!soundCues_)
    soundCues_ = std::make_unique<audio::SoundCues>(
        *soundCueLoader_,
        std::vector<std::filesystem::path>{
            audio::SoundCues::installedSoundsBeside(foundation::proc::executablePath()),
            audio::SoundCues::sourceTreeSounds()},
        environment_->defaults(), foundation::diagnosticLogWriter(environment_->sharedDiagnosticLog()),
        main_.clock());
  return *soundCues_;
}

}  // namespace tavrin::app
