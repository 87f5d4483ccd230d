#pragma once
// Decodes a whole sound file (WAV, FLAC, Ogg, MP3...) into interleaved float samples in memory,
// through libsndfile. Any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tavrin::platform::sndfile {

struct DecodedSound {
  std::uint32_t sampleRate = 0;
  std::uint32_t channelCount = 0;
  std::vector<float> samples;  // interleaved
};

// None when the file cannot be opened or decoded, or holds no audio.
std::optional<DecodedSound> decodeSoundFile(const std::filesystem::path& file);

}  // namespace tavrin::platform::sndfile
