#pragma once
// Builds the recogniser's boosting components from our types: the CTC keyword
// spotter over the loaded CTC models, and the vocabulary rescorer with the CTC
// tokenizer loaded from a folder. Stateless; any thread.

#include "speech/asr/VocabularyBoosting.h"

namespace vocalframe::boosting {

class VocabularyBoostingComponents final : public asr::VocabularyBoostingFactory {
 public:
  // `models` must be our CtcModels.
  std::shared_ptr<asr::CtcKeywordSpotter> makeKeywordSpotter(
      const asr::CtcModels& models, const asr::KeywordSpotterSettings& settings) override;
  // `vocabulary` must be our CustomVocabularyContext; the tokenizer's load errors are thrown.
  std::shared_ptr<asr::VocabularyRescorer> makeRescorer(
      std::shared_ptr<asr::CtcKeywordSpotter> spotter,
      std::shared_ptr<const asr::CustomVocabularyContext> vocabulary,
      const std::filesystem::path& tokenizerFolder, const asr::RescorerSettings& settings) override;
};

}  // namespace vocalframe::boosting
