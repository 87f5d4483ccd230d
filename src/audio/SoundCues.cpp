#include "audio/SoundCues.h"

#include <cmath>

namespace tavrin::audio {
namespace {

constexpr std::string_view kSoundCategory = "sound";

std::string resourceName(std::string_view name) { return std::string(name) + ".mp3"; }
std::string cueFlagText(bool value) { return value ? "true" : "false"; }

}  // namespace

SoundCues::SoundCues(SoundCueLoading& loader, std::vector<std::filesystem::path> resourceFolders,
                     foundation::UserDefaults& defaults, LogFunction log, const runtime::Clock& clock)
    : loader_(loader),
      resourceFolders_(std::move(resourceFolders)),
      defaults_(defaults),
      log_(std::move(log)),
      clock_(clock) {
  if (!log_) log_ = [](auto&&...) {};
}

std::shared_ptr<SoundCue> SoundCues::cachedSoundCue(std::string_view name) {
  if (const auto cached = soundCueCache_.find(name); cached != soundCueCache_.end()) return cached->second;
  std::filesystem::path file;
  for (const auto& folder : resourceFolders_) {
    std::error_code error;
    if (std::filesystem::is_regular_file(folder / resourceName(name), error)) {
      file = folder / resourceName(name);
      break;
    }
  }
  if (file.empty()) {
    log_(kSoundCategory, LogLevel::warning, "sound.resource.missing", "Missing sound resource",
         {{"resource", resourceName(name)}});
    return nullptr;
  }
  auto sound = loader_.loadSound(file);
  if (sound) soundCueCache_.emplace(std::string(name), sound);
  return sound;
}

void SoundCues::playSoundCue(std::string_view name, float volume) {
  const auto start = clock_.monotonicNow();
  const bool muted = defaults_.boolean(kSoundsMutedKey);
  const bool cacheHit = soundCueCache_.contains(name);
  log_(
      kSoundCategory, LogLevel::info, "sound.play.started", "Sound playback requested",
      {{"resource", resourceName(name)}, {"cacheHit", cueFlagText(cacheHit)}, {"muted", cueFlagText(muted)}});
  std::string_view outcome = "muted";
  if (!muted) {
    if (const auto sound = cachedSoundCue(name)) {
      if (sound->isPlaying()) sound->stop();
      outcome = sound->play(volume) ? "started" : "rejected";
    } else {
      outcome = "missing";
    }
  }
  logSoundPlaybackOutcome(name, start, cacheHit, outcome);
}

void SoundCues::preloadSoundCues(std::string_view name) {
  const auto start = clock_.monotonicNow();
  const bool cacheHit = soundCueCache_.contains(name);
  const bool loaded = cachedSoundCue(name) != nullptr;
  log_(kSoundCategory, loaded ? LogLevel::info : LogLevel::warning, "sound.preload.completed",
       "Sound preload completed",
       {{"resource", resourceName(name)},
        {"cacheHit", cueFlagText(cacheHit)},
        {"loaded", cueFlagText(loaded)},
        {"elapsedMs", std::to_string(elapsedMilliseconds(start))}});
}

std::int64_t SoundCues::elapsedMilliseconds(runtime::MonotonicTime start) const {
  const std::chrono::duration<double, std::milli> elapsed = clock_.monotonicNow() - start;
  return std::llround(elapsed.count());
}

void SoundCues::logSoundPlaybackOutcome(std::string_view name, runtime::MonotonicTime start, bool cacheHit,
                                        std::string_view outcome) {
  const bool ordinary = outcome == "started" || outcome == "muted";
  log_(kSoundCategory, ordinary ? LogLevel::info : LogLevel::warning, "sound.play.completed",
       "Sound playback request completed",
       {{"resource", resourceName(name)},
        {"cacheHit", cueFlagText(cacheHit)},
        {"outcome", std::string(outcome)},
        {"elapsedMs", std::to_string(elapsedMilliseconds(start))}});
}

std::filesystem::path SoundCues::installedSoundsBeside(const std::filesystem::path& executable) {
  return executable.parent_path().parent_path() / "share" / "tavrin" / "Sounds";
}

std::filesystem::path SoundCues::sourceTreeSounds() { return TAVRIN_SOUNDS_SOURCE_DIR; }

}  // namespace tavrin::audio
