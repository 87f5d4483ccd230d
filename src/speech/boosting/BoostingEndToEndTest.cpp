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
using vocalframe::testing::JointStep;

constexpr int kBlank = 8192;
const std::map<int, std::string> kTdtVocabulary = {
    {5, "\u2581cu"}, {6, "ber"}, {7, "\u2581net"}, {8, "es,"}, {9, "\u2581please"}};

// CTC ids: ▁kuber 0, netes 1, ▁cuber 2, ▁netes 3; the blank is 4.
constexpr const char* kTokenizer = R"({
  "normalizer": {"type": "Lowercase"},
  "pre_tokenizer": {"type": "Metaspace", "replacement": "\u2581", "prepend_scheme": "always"},
  "model": {"type": "Unigram", "vocab": [["\u2581kuber", -1.0], ["netes", -1.0], ["\u2581cuber", -1.0],
                                         ["\u2581netes", -1.0]]}})";

class BoostingEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.initialize(fakes.models(kTdtVocabulary));
    const std::map<int, int> tokens = {{0, 5}, {2, 6}, {4, 7}, {7, 8}, {10, 9}};
    fakes.fallback = [tokens](int frame, int mark) {
      const auto found = tokens.find(frame);
      if (found != tokens.end() && mark != found->second) return JointStep{found->second, 0.9f, 1};
      return JointStep{kBlank, 1.0f, 1};
    };
    folder = CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m);
    fs::remove_all(folder);
    vocalframe::testing::writeWholeFile(
        folder / foundation::ModelNames::CTC::vocabularyFile,
        R"({"0":"\u2581kuber","1":"netes","2":"\u2581cuber","3":"\u2581netes"})");
    vocalframe::testing::writeWholeFile(folder / "tokenizer.json", kTokenizer);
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
      manager.transcribe(audioSpelling({4, 0, 1, 4, 4, 4, 4, 4}, 16000), asr::AudioSource::microphone);
  EXPECT_EQ(heard.text, "Kubernetes, please");
  EXPECT_EQ(heard.ctcAppliedTerms, std::vector<std::string>{"Kubernetes"});
}

TEST_F(BoostingEndToEndTest, WithoutAcousticEvidenceTheTextStays) {
  const auto heard =
      manager.transcribe(audioSpelling({4, 2, 3, 4, 4, 4, 4, 4}, 16000), asr::AudioSource::microphone);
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
