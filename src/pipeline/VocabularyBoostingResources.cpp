#include "pipeline/VocabularyBoostingResources.h"

#include "speech/boosting/CtcModels.h"

namespace tavrin::pipeline {

VocabularyBoostingResources::Loaded PublishedVocabularyBoostingResources::load() {
  using vocalframe::boosting::CtcModels;
  auto models = std::make_shared<const CtcModels>(
      CtcModels::downloadAndLoad(sources_, std::nullopt, vocalframe::boosting::CtcModelVariant::ctc110m));
  return {std::move(models), vocalframe::boosting::CtcTokenizer::load()};
}

}  // namespace tavrin::pipeline
