#include "speech/boosting/VocabularyBoostingComponents.h"

#include <stdexcept>

#include "speech/boosting/CtcKeywordSpotter.h"
#include "speech/boosting/VocabularyRescorer.h"

namespace vocalframe::boosting {

std::shared_ptr<asr::CtcKeywordSpotter> VocabularyBoostingComponents::makeKeywordSpotter(
    const asr::CtcModels& models, const asr::KeywordSpotterSettings& settings) {
  const auto* ours = dynamic_cast<const CtcModels*>(&models);
  if (ours == nullptr) throw std::logic_error("keyword spotter needs the boosting CtcModels");
  return std::make_shared<CtcKeywordSpotter>(*ours, settings);
}

std::shared_ptr<asr::VocabularyRescorer> VocabularyBoostingComponents::makeRescorer(
    std::shared_ptr<asr::CtcKeywordSpotter>, std::shared_ptr<const asr::CustomVocabularyContext> vocabulary,
    const std::filesystem::path& tokenizerFolder, const asr::RescorerSettings& settings) {
  auto ours = std::dynamic_pointer_cast<const CustomVocabularyContext>(vocabulary);
  if (!ours) throw std::logic_error("vocabulary rescorer needs the boosting CustomVocabularyContext");
  auto tokenizer = CtcTokenizer::loadFromDirectory(tokenizerFolder);
  VocabularyRescorer::Options options;
  options.debugMode = settings.debugMode;
  options.useBKTree = settings.useBKTree;
  options.bkTreeMaxDistance = settings.bkTreeMaxDistance;
  options.config = settings.config;
  return std::make_shared<VocabularyRescorer>(std::move(ours), std::move(tokenizer), std::move(options));
}

}  // namespace vocalframe::boosting
