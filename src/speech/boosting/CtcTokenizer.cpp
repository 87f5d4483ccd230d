#include "speech/boosting/CtcTokenizer.h"

#include "foundation/Json.h"
#include "speech/boosting/CtcTokenizerError.h"
#include "speech/boosting/TokenizerJson.h"
#include "speech/boosting/VocabularyFileError.h"
#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/Repo.h"

namespace vocalframe::boosting {

namespace fs = std::filesystem;

fs::path CtcTokenizer::defaultModelDirectory() {
  return foundation::DownloadUtils::defaultModelsDirectory() /
         std::string(foundation::folderName(foundation::Repo::parakeetCtc110m));
}

std::shared_ptr<const CtcTokenizer> CtcTokenizer::load() {
  return loadFromDirectory(defaultModelDirectory());
}

std::shared_ptr<const CtcTokenizer> CtcTokenizer::loadFromDirectory(const fs::path& folder) {
  std::error_code ignored;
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
