#include "pipeline/VocabularyBoostingResources.h"

#include "speech/boosting/CtcModels.h"

namespace tavrin::pipeline {

VocabularyBoostingResources::Loaded PublishedVocabularyBoostingResources::load(
    const ProgressHandler& progress) {
  using vocalframe::boosting::CtcModels;
  // The published 0.6B model: no published model serves the 110M variant.
  constexpr auto variant = vocalframe::boosting::CtcModelVariant::ctc06b;
  auto models = std::make_shared<const CtcModels>(
      CtcModels::downloadAndLoad(sources_, std::nullopt, variant, progress));
  return {std::move(models),
          vocalframe::boosting::CtcTokenizer::loadFromDirectory(CtcModels::defaultCacheDirectory(variant))};
}

}  // namespace tavrin::pipeline
