#include "speech/synthesis/PocketTtsConstantsLoader.h"

#include "speech/boosting/TermText.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/ModelNames.h"
#include "speech/synthesis/PocketTtsVoiceCloner.h"
#include "speech/synthesis/SynthesisFiles.h"

namespace vocalframe::synthesis::PocketTtsConstantsLoader {
namespace {

namespace fs = std::filesystem;
namespace names = foundation::ModelNames::PocketTTS;

const foundation::AppLogger& logger() {
  static const foundation::AppLogger instance("PocketTtsConstantsLoader");
  return instance;
}

std::string sanitizedVoiceName(std::string_view voice) {
  std::string kept;
  for (const boosting::text::Scalar& c : boosting::text::scalarRanges(voice)) {
    if (boosting::text::isLetterMarkOrNumber(c.value)) boosting::text::appendScalar(kept, c.value);
  }
  return kept;
}

}  // namespace

LoadError::LoadError(LoadErrorCase code, std::string description, std::string label)
    : PackageError(code, std::move(description)), label_(std::move(label)) {}

LoadError LoadError::fileNotFound(const std::string& label) {
  return {LoadErrorCase::fileNotFound, "Synthesis data file not found: " + label, label};
}

LoadError LoadError::tokenizerLoadFailed(const std::string& description) {
  return {LoadErrorCase::tokenizerLoadFailed, "Synthesis tokenizer could not be read: " + description,
          description};
}

PocketTtsConstantsBundle load(const fs::path& repository) {
  PocketTtsConstantsBundle bundle;
  const fs::path tokenizerFile = repository / names::tokenizerFile;
  if (!fs::exists(tokenizerFile)) throw LoadError::fileNotFound(names::tokenizerFile);
  const std::string bytes = readFileBytes(tokenizerFile);
  try {
    bundle.tokenizer = std::make_shared<const SentencePieceTokenizer>(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  } catch (const SentencePieceProto::ParseException& error) {
    throw LoadError::tokenizerLoadFailed(error.what());
  }
  logger().info("Loaded PocketTTS constants from " + repository.filename().string());
  return bundle;
}

PocketTtsVoiceData loadVoice(std::string_view voice, const fs::path& repository) {
  const std::string name = sanitizedVoiceName(voice);
  if (name.empty()) throw LoadError::fileNotFound("invalid voice name: " + std::string(voice));
  const std::string label = std::string(names::voicesDirectory) + "/" + name + ".bin";
  if (!fs::exists(repository / label)) throw LoadError::fileNotFound(label);
  PocketTtsVoiceData data = PocketTtsVoiceCloner::loadVoice(repository / label);
  logger().info("Loaded PocketTTS voice '" + name + "' conditioning data");
  return data;
}

}  // namespace vocalframe::synthesis::PocketTtsConstantsLoader
