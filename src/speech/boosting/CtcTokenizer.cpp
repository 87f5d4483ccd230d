#include "speech/boosting/CtcTokenizer.h"

#include "foundation/Json.h"
#include "speech/asr/PublishedModelFiles.h"
#include "speech/boosting/CtcModels.h"
#include "speech/boosting/CtcTokenizerError.h"
#include "speech/boosting/PieceListTokenizer.h"
#include "speech/boosting/TokenizerJson.h"
#include "speech/boosting/VocabularyFileError.h"
#include "speech/foundation/ModelNames.h"

namespace vocalframe::boosting {

namespace fs = std::filesystem;

namespace {
constexpr const char* kPieceListFile = foundation::ModelNames::CTC::Published::vocabularyFile;
}  // namespace

fs::path CtcTokenizer::defaultModelDirectory() {
  return CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m);
}

std::shared_ptr<const CtcTokenizer> CtcTokenizer::load() {
  return loadFromDirectory(defaultModelDirectory());
}

std::shared_ptr<const CtcTokenizer> CtcTokenizer::loadFromDirectory(const fs::path& folder) {
  std::error_code ignored;
  if (!fs::exists(folder / "tokenizer.json", ignored) && fs::exists(folder / kPieceListFile, ignored)) {
    try {
      return std::make_shared<const CtcTokenizer>(
          pieceListTokenizer(asr::readVocabularyLines(folder / kPieceListFile)));
    } catch (const std::exception& error) {
      throw CtcTokenizerException::initializationFailed(error.what());
    }
  }
  if (!fs::exists(folder / "tokenizer.json", ignored)) throw CtcTokenizerException::tokenizerNotFound(folder);
  for (const char* name : {"tokenizer.json", "tokenizer_config.json"}) {
    if (!fs::exists(folder / name, ignored)) throw CtcTokenizerException::missingFile(name, folder);
  }
  try {
    tavrin::foundation::parseJson(readVocabularyFile(folder / "tokenizer_config.json"));
    return std::make_shared<const CtcTokenizer>(
        TokenizerJson::parse(readVocabularyFile(folder / "tokenizer.json")));
  } catch (const std::exception& error) {
    throw CtcTokenizerException::initializationFailed(error.what());
  }
}

}  // namespace vocalframe::boosting
