#pragma once
// Voices taken from a short recording: 1 to 30 s of 24 kHz mono speech run through
// the Mimi encoder become conditioning frames (at most 250), and voices are saved to
// and read from voice files (headerless little-endian floats, 1024 per frame, no
// frame count: it follows from the size). Stateless; any thread.

#include <filesystem>
#include <span>
#include <vector>

#include "speech/synthesis/PocketTtsVoiceData.h"

namespace vocalframe::synthesis::PocketTtsVoiceCloner {

inline constexpr int sampleRate = 24000;
inline constexpr int samplesPerFrame = 1920;
inline constexpr int maxFrames = 250;
inline constexpr double minDuration = 1.0;
inline constexpr double maxDuration = 30.0;

// Writes the voice's frames; an existing file is replaced only once the new one is
// complete. Throws std::filesystem::filesystem_error.
void saveVoice(const PocketTtsVoiceData& voice, const std::filesystem::path& file);
// Throws PocketTTSException (processingFailed) for a size that is no whole number of
// frames or more than 250 of them, and the file system's error when it cannot be read.
PocketTtsVoiceData loadVoice(const std::filesystem::path& file);

}  // namespace vocalframe::synthesis::PocketTtsVoiceCloner
