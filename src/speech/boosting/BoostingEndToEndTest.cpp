// The recogniser with vocabulary boosting built from our components: the transducer
// side is scripted to decode «cuber netes, please»; the CTC pair (on the fake model
// runtime) hears either the term's tokens or the written words' tokens.

#include <gtest/gtest.h>

#include "speech/asr/AsrManager.h"
#include "speech/boosting/CtcModels.h"
#include "speech/boosting/CustomVocabulary.h"
#include "speech/boosting/TinyCtcPair.h"
#include "speech/boosting/VocabularyBoostingComponents.h"
#include "speech/testing/FakeAsrModels.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/Files.h"

namespace vocalframe::boosting {
namespace {

namespace fs = std::filesystem;
using testing::audioSpelling;

class BoostingEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.initialize(fakes.models(testing::kTdtVocabulary));
    fakes.fallback = testing::cuberNetesPlease();
    folder = CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m);
    fs::remove_all(folder);
    vocalframe::testing::writeWholeFile(folder / foundation::ModelNames::CTC::vocabularyFile,
                                        testing::kCtcVocabulary);
    vocalframe::testing::writeWholeFile(folder / "tokenizer.json", testing::kCtcTokenizer);
    vocalframe::testing::writeWholeFile(folder / "tokenizer_config.json", "{}");
    testing::addPair(ctcRuntime, folder, {});
    const CtcModels models = CtcModels::loadDirect(folder, CtcModelVariant::ctc110m, ctcRuntime);
    auto vocabulary = std::make_shared<const CustomVocabularyContext>(
        std::vector<CustomVocabularyTerm>{CustomVocabularyTerm("Kubernetes", std::nullopt, std::nullopt,
                                                               std::nullopt, std::vector<int>{0, 1})});
    manager.configureVocabularyBoosting(vocabulary, models, components);
  }

  vocalframe::testing::FakeAsrModels fakes;
  asr::AsrManager manager;
  fs::path folder;
  foundation::FakeModelRuntime ctcRuntime;
  VocabularyBoostingComponents components;
};

TEST_F(BoostingEndToEndTest, TheTermReplacesWhatTheAudioSupportsKeepingThePunctuation) {
  const auto heard =
      manager.transcribe(audioSpelling(testing::kTermHeard, 16000), asr::AudioSource::microphone);
  EXPECT_EQ(heard.text, "Kubernetes, please");
  EXPECT_EQ(heard.ctcAppliedTerms, std::vector<std::string>{"Kubernetes"});
}

TEST_F(BoostingEndToEndTest, WithoutAcousticEvidenceTheTextStays) {
  const auto heard =
      manager.transcribe(audioSpelling(testing::kWordsHeard, 16000), asr::AudioSource::microphone);
  EXPECT_EQ(heard.text, "cuber netes, please");
}

TEST_F(BoostingEndToEndTest, TextVocabularyFilesGetTheirCtcTokens) {
  const fs::path file = folder.parent_path() / "terms.txt";
  vocalframe::testing::writeWholeFile(file, "Kubernetes: kube\nxyz\ncuber\n");
  vocalframe::testing::FakeModelHub hub;
  foundation::DownloadUtils downloads{hub, [](auto) {}};
  vocalframe::testing::writeWholeFile(folder / foundation::ModelNames::CTC::melSpectrogramFile, "graph");
  vocalframe::testing::writeWholeFile(folder / foundation::ModelNames::CTC::audioEncoderFile, "graph");
  const auto [context, models] =
      CustomVocabularyContext::loadWithCtcTokens(file, CtcModelVariant::ctc110m, {ctcRuntime, downloads});
  ASSERT_EQ(context.termCount(), 2u);  // «xyz» has no tokens
  EXPECT_EQ(context.terms()[0].ctcTokenIds, (std::vector<int>{0, 1}));
  EXPECT_EQ(context.terms()[0].aliases, std::vector<std::string>{"kube"});
  EXPECT_FALSE(context.terms()[0].tokenIds.has_value());
  EXPECT_EQ(context.terms()[1].ctcTokenIds, std::vector<int>{2});
  EXPECT_FLOAT_EQ(context.minSimilarity(), 0.52f);
  EXPECT_EQ(models.vocabularySize(), 4u);
  EXPECT_TRUE(hub.requests().empty());
}

}  // namespace
}  // namespace vocalframe::boosting
