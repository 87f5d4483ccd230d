#include "speech/synthesis/PocketTtsConstantsLoader.h"

#include "speech/boosting/TermText.h"
#include "speech/foundation/AppLogger.h"
#include "speech/synthesis/PocketTtsConstants.h"
#include "speech/synthesis/SynthesisFiles.h"

namespace vocalframe::synthesis::PocketTtsConstantsLoader {
namespace {

namespace fs = std::filesystem;

const foundation::AppLogger& logger() {
  static const foundation::AppLogger instance("PocketTtsConstantsLoader");
  return instance;
}

constexpr std::size_t kBosValues = PocketTtsConstants::latentDim;
constexpr std::size_t kTableValues =
    static_cast<std::size_t>(PocketTtsConstants::vocabSize) * PocketTtsConstants::embeddingDim;
constexpr std::size_t kPromptValues =
    static_cast<std::size_t>(PocketTtsConstants::voicePromptLength) * PocketTtsConstants::modelDim;

fs::path constantsFolder(const fs::path& repository) { return repository / "constants_bin"; }

// The file's floats when it holds exactly `expected` of them (stray trailing bytes aside).
std::vector<float> readFloatFile(const fs::path& file, const std::string& label, std::size_t expected) {
  if (!fs::exists(file)) throw LoadError::fileNotFound(label);
  const std::string bytes = readFileBytes(file);
  const std::size_t count = bytes.size() / sizeof(float);
  if (count != expected) throw LoadError::invalidSize(label, expected, count);
  return floatsFromBytes(bytes, count);
}

std::string sanitizedVoiceName(std::string_view voice) {
  std::string kept;
  for (const boosting::text::Scalar& c : boosting::text::scalarRanges(voice)) {
    if (boosting::text::isLetterMarkOrNumber(c.value)) boosting::text::appendScalar(kept, c.value);
  }
  return kept;
}

}  // namespace

LoadError::LoadError(LoadErrorCase code, std::string description, std::string label, std::size_t expected,
                     std::size_t actual)
    : PackageError(code, std::move(description)),
      label_(std::move(label)),
      expected_(expected),
      actual_(actual) {}

LoadError LoadError::fileNotFound(const std::string& label) {
  return {LoadErrorCase::fileNotFound, "Synthesis data file not found: " + label, label};
}

LoadError LoadError::invalidSize(const std::string& label, std::size_t expected, std::size_t actual) {
  return {LoadErrorCase::invalidSize,
          "Synthesis data file " + label + " holds " + std::to_string(actual) + " values instead of " +
              std::to_string(expected),
          label, expected, actual};
}

LoadError LoadError::tokenizerLoadFailed(const std::string& description) {
  return {LoadErrorCase::tokenizerLoadFailed, "Synthesis tokenizer could not be read: " + description,
          description};
}

PocketTtsConstantsBundle load(const fs::path& repository) {
  const fs::path folder = constantsFolder(repository);
  PocketTtsConstantsBundle bundle;
  bundle.bosEmbedding = readFloatFile(folder / "bos_emb.bin", "bos_emb", kBosValues);
  bundle.textEmbedTable = readFloatFile(folder / "text_embed_table.bin", "text_embed_table", kTableValues);
  const fs::path tokenizerFile = folder / "tokenizer.model";
  if (!fs::exists(tokenizerFile)) throw LoadError::fileNotFound("tokenizer.model");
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
  const std::string label = name + "_audio_prompt";
  PocketTtsVoiceData data{readFloatFile(constantsFolder(repository) / (label + ".bin"), label, kPromptValues),
                          PocketTtsConstants::voicePromptLength};
  logger().info("Loaded PocketTTS voice '" + name + "' conditioning data");
  return data;
}

}  // namespace vocalframe::synthesis::PocketTtsConstantsLoader
