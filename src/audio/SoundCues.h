#pragma once
// Short audible cues (for now the "stop" cue at the automatic stop of a long recording): MP3
// files among the installed resources, loaded once into a cache and played at the caller's
// volume, silent while the "soundsMuted" setting is on. Every load and request is logged with
// its outcome and timing (category "sound"). Main executor only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/AudioLog.h"
#include "audio/SoundCue.h"
#include "foundation/UserDefaults.h"
#include "runtime/Clock.h"

namespace tavrin::audio {

class SoundCues {
 public:
  static constexpr std::string_view kSoundsMutedKey = "soundsMuted";

  // `resourceFolders` are searched in order for "<name>.mp3".
  SoundCues(SoundCueLoading& loader, std::vector<std::filesystem::path> resourceFolders,
            foundation::UserDefaults& defaults, LogFunction log,
            const runtime::Clock& clock = runtime::SystemClock::shared());

  void playSoundCue(std::string_view name, float volume);
  void preloadSoundCues(std::string_view name);
  // The cached sound, or one loaded now (and cached); none when missing or undecodable.
  std::shared_ptr<SoundCue> cachedSoundCue(std::string_view name);
  // Whole milliseconds since `start`, rounded to the nearest.
  std::int64_t elapsedMilliseconds(runtime::MonotonicTime start) const;

  // share/tavrin/Sounds under the prefix that holds bin/<executable>.
  static std::filesystem::path installedSoundsBeside(const std::filesystem::path& executable);
  static std::filesystem::path sourceTreeSounds();

 private:
  void logSoundPlaybackOutcome(std::string_view name, runtime::MonotonicTime start, bool cacheHit,
                               std::string_view outcome);

  SoundCueLoading& loader_;
  std::vector<std::filesystem::path> resourceFolders_;
  foundation::UserDefaults& defaults_;
  LogFunction log_;
  const runtime::Clock& clock_;
  std::map<std::string, std::shared_ptr<SoundCue>, std::less<>> soundCueCache_;
};

}  // namespace tavrin::audio
