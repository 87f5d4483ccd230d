#include "speech/synthesis/PocketTtsVoiceCloner.h"

#include "foundation/AtomicFile.h"
#include "speech/foundation/AppLogger.h"
#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/PocketTtsConstants.h"
#include "speech/synthesis/SynthesisFiles.h"

namespace vocalframe::synthesis::PocketTtsVoiceCloner {
namespace {

const foundation::AppLogger& logger() {
  static const foundation::AppLogger instance("PocketTtsVoiceCloner");
  return instance;
}

constexpr std::size_t kFrameValues = PocketTtsConstants::modelDim;

}  // namespace

void saveVoice(const PocketTtsVoiceData& voice, const std::filesystem::path& file) {
  const std::string bytes = bytesFromFloats(voice.audioPrompt);
  tavrin::foundation::writeFileAtomically(file, bytes);
  logger().info("Saved voice to " + file.filename().string() + " (" + std::to_string(bytes.size() / 1024) +
                " KB)");
}

PocketTtsVoiceData loadVoice(const std::filesystem::path& file) {
  const std::string bytes = readFileBytes(file);
  const std::size_t count = bytes.size() / sizeof(float);
  if (bytes.size() < sizeof(float) || count % kFrameValues != 0) {
    throw PocketTTSException::processingFailed("Invalid voice file size: " + std::to_string(bytes.size()) +
                                               " bytes (not divisible by embedding dim " +
                                               std::to_string(kFrameValues) + ")");
  }
  const std::size_t frames = count / kFrameValues;
  if (frames > static_cast<std::size_t>(maxFrames)) {
    throw PocketTTSException::processingFailed("Voice file too large: " + std::to_string(frames) +
                                               " frames (max " + std::to_string(maxFrames) + ")");
  }
  logger().info("Loaded voice from " + file.filename().string() + ": " + std::to_string(frames) +
                " frames (" + std::to_string(bytes.size() / 1024) + " KB)");
  return {floatsFromBytes(bytes, count), static_cast<int>(frames)};
}

}  // namespace vocalframe::synthesis::PocketTtsVoiceCloner
