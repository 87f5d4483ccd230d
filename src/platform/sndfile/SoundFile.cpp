#include "platform/sndfile/SoundFile.h"

#include <sndfile.h>

#include <memory>

namespace tavrin::platform::sndfile {

std::optional<DecodedSound> decodeSoundFile(const std::filesystem::path& file) {
  SF_INFO info{};
  std::unique_ptr<SNDFILE, decltype(&sf_close)> handle(sf_open(file.c_str(), SFM_READ, &info), &sf_close);
  if (!handle || info.channels <= 0 || info.samplerate <= 0) return std::nullopt;
  DecodedSound sound;
  sound.sampleRate = static_cast<std::uint32_t>(info.samplerate);
  sound.channelCount = static_cast<std::uint32_t>(info.channels);
  // Some decoders do not know the length ahead: read in blocks until the end.
  std::vector<float> block(4096 * sound.channelCount);
  for (;;) {
    const sf_count_t frames = sf_readf_float(handle.get(), block.data(), 4096);
    if (frames <= 0) break;
    sound.samples.insert(sound.samples.end(), block.begin(), block.begin() + frames * info.channels);
  }
  if (sound.samples.empty()) return std::nullopt;
  return sound;
}

}  // namespace tavrin::platform::sndfile
