#pragma once
// What the transcription driver needs for a boosted pass beside the
// recogniser: the keyword-spotting (CTC) models and their tokenizer, prepared
// ahead of the dictations that use them, and the factory of the boosting components.
// `PublishedVocabularyBoostingResources` fetches the published CTC model into its
// default folder; tests hand in their own. `load` blocks: the driver calls it
// on the background pool, beside its engine queue.

#include <memory>

#include "speech/asr/AsrModels.h"
#include "speech/asr/VocabularyBoosting.h"
#include "speech/boosting/CtcTokenizer.h"
#include "speech/boosting/VocabularyBoostingComponents.h"

namespace tavrin::pipeline {

class VocabularyBoostingResources {
 public:
  struct Loaded {
    std::shared_ptr<const vocalframe::asr::CtcModels> models;
    std::shared_ptr<const vocalframe::boosting::CtcTokenizer> tokenizer;
  };

  virtual ~VocabularyBoostingResources() = default;
  using ProgressHandler = vocalframe::foundation::DownloadUtils::ProgressHandler;

  // `progress` hears of a download the load needs. Throws the downloader's, the runtime's
  // and the tokenizer's errors.
  virtual Loaded load(const ProgressHandler& progress) = 0;
  virtual vocalframe::asr::VocabularyBoostingFactory& factory() = 0;
};

class PublishedVocabularyBoostingResources final : public VocabularyBoostingResources {
 public:
  explicit PublishedVocabularyBoostingResources(vocalframe::asr::AsrModelSources sources)
      : sources_(sources) {}

  Loaded load(const ProgressHandler& progress) override;
  vocalframe::asr::VocabularyBoostingFactory& factory() override { return components_; }

 private:
  vocalframe::asr::AsrModelSources sources_;
  vocalframe::boosting::VocabularyBoostingComponents components_;
};

}  // namespace tavrin::pipeline
