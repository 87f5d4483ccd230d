#include "speech/asr/AsrManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

#include "speech/asr/ASRError.h"
#include "speech/foundation/AudioWAV.h"
#include "speech/testing/FakeAsrModels.h"
#include "speech/testing/StreamDrain.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::asr {
namespace {

using ::testing::DoubleNear;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::JointStep;

constexpr int kBlank = 8192;
const std::map<int, std::string> kVocabulary = {{5, "\u2581he"}, {6, "llo"}, {7, "\u2581world"}};

// Samples whose value is their index: each window's first read sample names its start.
std::vector<float> ramp(int64_t count) {
  std::vector<float> samples(static_cast<std::size_t>(count));
  std::iota(samples.begin(), samples.end(), 0.0f);
  return samples;
}

// Emits `tokens` at their frames; blanks advance one frame at a time.
testing::ScriptedTdtModels::Fallback tokensAt(std::map<int, int> frameToToken) {
  return [frameToToken](int frame, int mark) {
    const auto found = frameToToken.find(frame);
    if (found != frameToToken.end() && mark != found->second) return JointStep{found->second, 0.9f, 1};
    return JointStep{kBlank, 1.0f, 1};
  };
}

class AsrManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { manager.initialize(fakes.models(kVocabulary)); }

  testing::FakeAsrModels fakes;
  AsrManager manager;
};

TEST(AsrManagerStateTest, EveryEntryNeedsInitialization) {
  AsrManager manager;
  EXPECT_FALSE(manager.isAvailable());
  const auto samples = ramp(16000);
  EXPECT_THROW(manager.transcribe(samples, AudioSource::microphone), ASRException);
  EXPECT_THROW(manager.transcribeDiskBacked("/nonexistent.wav"), ASRException);
  EXPECT_THROW(manager.resetDecoderState(), ASRException);
}

TEST_F(AsrManagerTest, SinglePassPadsToTheFrameGridAndTheWindow) {
  struct Case {
    int64_t samples;
    int audioLength;
  };
  for (const Case& c : {Case{16000, 16640}, Case{20000, 20480}, Case{239500, 239500}, Case{240000, 240000}}) {
    fakes.audioLengths.clear();
    fakes.signalCounts.clear();
    const auto result = manager.transcribe(ramp(c.samples), AudioSource::microphone);
    EXPECT_THAT(fakes.audioLengths, ElementsAre(c.audioLength)) << c.samples;
    EXPECT_THAT(fakes.signalCounts, ElementsAre(240000)) << c.samples;
    EXPECT_EQ(result.duration, static_cast<double>(c.samples) / 16000.0);
  }
  try {
    manager.transcribe(ramp(15999), AudioSource::microphone);
    FAIL() << "expected an error";
  } catch (const ASRException& error) {
    EXPECT_EQ(error.code(), ASRError::invalidAudioData);
  }
}

TEST_F(AsrManagerTest, TextTimingsAndConfidenceOfASinglePass) {
  fakes.fallback = tokensAt({{0, 5}, {5, 6}, {10, 7}});
  const auto result = manager.transcribe(ramp(20000), AudioSource::microphone);
  EXPECT_EQ(result.text, "hello world");
  ASSERT_TRUE(result.tokenTimings);
  ASSERT_EQ(result.tokenTimings->size(), 3u);
  EXPECT_EQ((*result.tokenTimings)[0].token, " he");
  EXPECT_EQ((*result.tokenTimings)[1].token, "llo");
  EXPECT_THAT((*result.tokenTimings)[0].endTime, DoubleNear(0.4, 1e-9));
  EXPECT_FLOAT_EQ(result.confidence, 0.9f);
  EXPECT_FALSE(result.ctcAppliedTerms);
}

// A recording's last word, at the last frame or the one before, advances to
// the end of the audio; it must still be in the text.
TEST_F(AsrManagerTest, SinglePassKeepsAFinalWordThatAdvancesToTheEnd) {
  for (int frame : {15, 14}) {
    fakes.fallback = [frame](int seen, int mark) {
      if (seen == frame && mark != 7) return JointStep{7, 0.9f, 16 - frame};
      return JointStep{kBlank, 1.0f, 1};
    };
    EXPECT_EQ(manager.transcribe(ramp(20000), AudioSource::microphone).text, "world") << frame;
  }
}

TEST_F(AsrManagerTest, EmptyTranscriptHasTheLowestConfidence) {
  const auto result = manager.transcribe(ramp(20000), AudioSource::microphone);
  EXPECT_EQ(result.text, "");
  EXPECT_EQ(result.confidence, 0.1f);
  EXPECT_TRUE(result.tokenTimings && result.tokenTimings->empty());
}

TEST_F(AsrManagerTest, LongRecordingsAreReadInOverlappingWindows) {
  struct Case {
    int64_t samples;
    std::vector<int> lengths;
    std::vector<float> starts;
  };
  const Case cases[] = {{240001, {238080, 35201}, {0, 204800}},
                        {412161, {238080, 207361}, {0, 204800}},
                        {480000, {238080, 239360, 69120}, {0, 204800, 410880}}};
  for (const auto& c : cases) {
    fakes.audioLengths.clear();
    fakes.firstSamples.clear();
    const auto result = manager.transcribe(ramp(c.samples), AudioSource::microphone);
    EXPECT_THAT(fakes.audioLengths, ElementsAreArray(c.lengths)) << c.samples;
    EXPECT_THAT(fakes.firstSamples, ElementsAreArray(c.starts)) << c.samples;
    EXPECT_EQ(result.duration, static_cast<double>(c.samples) / 16000.0);
  }
}

TEST_F(AsrManagerTest, WindowTokensCarryTheirGlobalFramesAndTheSeamIsMerged) {
  // Window 1 reads from sample 204800 (its context frame, global frame 160) on,
  // so its frame 10 is frame 170 of window 0: both windows see the seam's token.
  // Its frame 100 (global 260) lies beyond window 0.
  int window = 0;
  int previousFrame = -1;
  fakes.fallback = [&](int frame, int mark) {
    if (frame + 50 < previousFrame) ++window;  // the next window starts over
    previousFrame = frame;
    const bool seam = window == 0 ? frame == 170 : window == 1 && frame == 10;
    if (seam && mark != 6) return JointStep{6, 0.8f, 1};
    if (window == 0 && frame == 100 && mark != 5) return JointStep{5, 0.8f, 1};
    if (window == 1 && frame == 100 && mark != 7) return JointStep{7, 0.8f, 1};
    return JointStep{kBlank, 1.0f, 1};
  };
  const auto result = manager.transcribe(ramp(480000), AudioSource::microphone);
  EXPECT_THAT(fakes.firstSamples, ElementsAre(0, 204800, 410880));
  EXPECT_EQ(result.text, "hello world");
  ASSERT_EQ(result.tokenTimings->size(), 3u);
  EXPECT_THAT((*result.tokenTimings)[0].startTime, DoubleNear(100 * 0.08, 1e-9));
  EXPECT_THAT((*result.tokenTimings)[1].startTime, DoubleNear(170 * 0.08, 1e-9));
  EXPECT_THAT((*result.tokenTimings)[2].startTime, DoubleNear(260 * 0.08, 1e-9));
}

TEST_F(AsrManagerTest, LongRecordingReportsProgressAfterEveryWindowButTheLast) {
  auto stream = manager.transcriptionProgressStream();
  manager.transcribe(ramp(480000), AudioSource::microphone);
  const auto values = testing::drain(*stream).values;
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0], 0.0);
  EXPECT_DOUBLE_EQ(values[1], 238080.0 / 480000.0);
  EXPECT_DOUBLE_EQ(values[2], 444160.0 / 480000.0);
  EXPECT_EQ(values[3], 1.0);
}

TEST_F(AsrManagerTest, AFailedLongTranscriptionEndsTheProgressStreamWithItsError) {
  auto stream = manager.transcriptionProgressStream();
  fakes.fallback = [](int, int) { return JointStep{kBlank, 1.0f, 5}; };  // outside the duration bins
  EXPECT_THROW(manager.transcribe(ramp(240001), AudioSource::microphone), ASRException);
  const auto drained = testing::drain(*stream);
  EXPECT_THAT(drained.values, ElementsAre(0.0));
  EXPECT_EQ(drained.end, "ASR processing failed: Duration bin index out of range: 5");
}

TEST_F(AsrManagerTest, TooShortFileFromDiskIsInvalidAndLeavesNoTemporaryFile) {
  const auto file = tavrin::testsupport::processSandbox() / "short.wav";
  const auto bytes = foundation::AudioWAV::data(std::vector<float>(8000, 0.1f), 16000);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const auto temporaryFiles = [] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
      count += entry.path().filename().string().starts_with("vocalframe-streaming-");
    }
    return count;
  };
  const int before = temporaryFiles();
  try {
    manager.transcribeDiskBacked(file);
    FAIL() << "expected an error";
  } catch (const ASRException& error) {
    EXPECT_EQ(error.code(), ASRError::invalidAudioData);
  }
  EXPECT_EQ(temporaryFiles(), before);
}

TEST_F(AsrManagerTest, EveryCallStartsFromAFreshlyPrimedState) {
  fakes.fallback = tokensAt({{2, 5}, {4, 6}});
  const auto first = manager.transcribe(ramp(20000), AudioSource::system);
  const auto second = manager.transcribe(ramp(20000), AudioSource::microphone);
  const auto third = manager.transcribe(ramp(20000), AudioSource::microphone);
  EXPECT_EQ(second.text, third.text);
  EXPECT_EQ(second.tokenTimings, third.tokenTimings);
  EXPECT_TRUE(manager.decoderState(AudioSource::system)
                  .hasSameRecurrentValues(manager.decoderState(AudioSource::microphone)));
  EXPECT_EQ(manager.decoderState(AudioSource::microphone).hiddenState().data<float>()[0], 1.0f);
}

TEST_F(AsrManagerTest, CleanupStopsTranscriptionUntilInitializedAgain) {
  manager.cleanup();
  EXPECT_THROW(manager.transcribe(ramp(16000), AudioSource::microphone), ASRException);
  manager.initialize(fakes.models(kVocabulary));
  EXPECT_NO_THROW(manager.transcribe(ramp(16000), AudioSource::microphone));
}

TEST_F(AsrManagerTest, VersionTwoModelsDecodeWithTheirOwnBlank) {
  manager.initialize(fakes.models(kVocabulary, AsrModelVersion::v2));
  fakes.fallback = [](int frame, int mark) {
    if (frame == 3 && mark != 5) return JointStep{5, 0.9f, 1};
    return JointStep{1024, 1.0f, 1};
  };
  EXPECT_EQ(manager.transcribe(ramp(20000), AudioSource::microphone).text, "he");
}

TEST_F(AsrManagerTest, TokensToTextSkipsUnknownIdsAndTrimsTheLeadingSpace) {
  const std::vector<TokenTiming> timings = {
      {"", 5, 0, 0.1, 1}, {"", 99, 0.1, 0.2, 1}, {"", 6, 0.2, 0.3, 1}, {"", 7, 0.3, 0.4, 1}};
  const auto [text, kept] = manager.convertTokensToText({5, 99, 6, 7}, timings);
  EXPECT_EQ(text, "hello world");
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].token, " he");
  EXPECT_EQ(kept[2].token, " world");
  EXPECT_EQ(kept[2].startTime, 0.3);
}

TEST_F(AsrManagerTest, TokenTimingsFromFramesAndDurations) {
  struct Case {
    std::vector<int> frames;
    std::vector<int> durations;
    std::vector<std::pair<double, double>> spans;
  };
  const Case cases[] = {{{0, 5}, {}, {{0.0, 0.4}, {0.4, 0.48}}},
                        {{0, 5}, {2, 0}, {{0.0, 0.16}, {0.4, 0.48}}},
                        {{5, 0}, {}, {{0.0, 0.4}, {0.4, 0.48}}}};
  for (const auto& c : cases) {
    const auto timings = manager.createTokenTimings({5, 6}, c.frames, {0.5f, 0.5f}, c.durations);
    ASSERT_EQ(timings.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_THAT(timings[i].startTime, DoubleNear(c.spans[i].first, 1e-9));
      EXPECT_THAT(timings[i].endTime, DoubleNear(c.spans[i].second, 1e-9));
    }
  }
  EXPECT_EQ(manager.createTokenTimings({42}, {1}, {1.0f}, {})[0].token, "token_42");
}

TEST_F(AsrManagerTest, OverallConfidence) {
  EXPECT_FLOAT_EQ(manager.overallConfidence("a b", {0.95f, 0.85f}, 2), 0.9f);
  EXPECT_FLOAT_EQ(manager.overallConfidence("a", {0.05f}, 1), 0.1f);
  EXPECT_FLOAT_EQ(manager.overallConfidence("a b c", {0.9f, 0.9f}, 3), 0.5f);
  EXPECT_FLOAT_EQ(manager.overallConfidence(" \n", {0.9f}, 1), 0.1f);
}

TEST_F(AsrManagerTest, StreamingWindowsPadOnlyTheFirstToTheFrameGridAndCarryTheState) {
  fakes.fallback = tokensAt({{3, 5}});
  const auto first = manager.transcribeStreamingChunk(ramp(30000), AudioSource::microphone, {}, false);
  EXPECT_THAT(first.tokens, ElementsAre(5));
  EXPECT_EQ(manager.decoderState(AudioSource::microphone).lastToken, 5);
  manager.transcribeStreamingChunk(ramp(30000), AudioSource::microphone, {5}, false);
  EXPECT_THAT(fakes.audioLengths, ElementsAre(30720, 30000));
  EXPECT_THAT(fakes.signalCounts, ElementsAre(240000, 240000));
}

TEST_F(AsrManagerTest, DuplicateTokensAtTheWindowSeamAreRemoved) {
  struct Case {
    std::vector<int> previous;
    std::vector<int> current;
    std::vector<int> kept;
    int removed;
  };
  std::vector<int> lateRun(25, 0);
  std::iota(lateRun.begin(), lateRun.end(), 100);
  lateRun[20] = 2;
  lateRun[21] = 3;
  const Case cases[] = {{{1, 7883}, {7883, 9}, {9}, 1},
                        {{5, 6, 7, 8}, {7, 8, 9}, {9}, 2},
                        {{1, 2, 3, 4}, {9, 2, 3, 5}, {5}, 3},
                        {{1, 2, 3, 4}, lateRun, lateRun, 0},
                        {{4}, {4, 5}, {4, 5}, 0},
                        {{1, 2, 3}, {3}, {3}, 0}};
  for (const auto& c : cases) {
    const auto [kept, removed] = manager.removeDuplicateTokenSequence(c.previous, c.current, 12);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(removed, c.removed);
  }
}

TEST_F(AsrManagerTest, FilesUpToTheThresholdAreReadWholeAndLongerOnesFromDisk) {
  const auto folder = tavrin::testsupport::processSandbox() / "files";
  std::filesystem::create_directories(folder);
  for (const auto& [count, diskBacked] : {std::pair{480000, false}, std::pair{480001, true}}) {
    const auto file = folder / (std::to_string(count) + ".wav");
    const auto bytes =
        foundation::AudioWAV::data(std::vector<float>(static_cast<std::size_t>(count), 0.1f), 16000);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    fakes.audioLengths.clear();
    manager.transcribe(file, AudioSource::microphone);
    // The whole file takes the single-pass windows of 240000 samples; the disk
    // road always takes the chunk processor (three windows here).
    EXPECT_EQ(fakes.audioLengths.size(), 3u);
    EXPECT_EQ(fakes.audioLengths.back(), diskBacked ? 69121 : 69120) << count;
  }
}

class FakeVocabulary : public CustomVocabularyContext {
 public:
  explicit FakeVocabulary(std::size_t terms) : terms(terms) {}
  std::size_t termCount() const override { return terms; }
  float minSimilarity() const override { return 0.55f; }
  std::size_t terms;
};

class FakeCtcModels : public CtcModels {
 public:
  std::size_t vocabularySize() const override { return 1024; }
  std::filesystem::path defaultCacheDirectory() const override { return "/models/ctc"; }
};

class FakeBoosting : public VocabularyBoostingFactory, public CtcKeywordSpotter, public VocabularyRescorer {
 public:
  std::shared_ptr<CtcKeywordSpotter> makeKeywordSpotter(const CtcModels&,
                                                        const KeywordSpotterSettings& s) override {
    spotterSettings = s;
    return {std::shared_ptr<FakeBoosting>(), this};
  }
  std::shared_ptr<VocabularyRescorer> makeRescorer(std::shared_ptr<CtcKeywordSpotter>,
                                                   std::shared_ptr<const CustomVocabularyContext>,
                                                   const std::filesystem::path& folder,
                                                   const RescorerSettings&) override {
    tokenizerFolder = folder;
    return {std::shared_ptr<FakeBoosting>(), this};
  }
  SpotKeywordsResult spotKeywordsWithLogProbs(std::span<const float>, const CustomVocabularyContext&,
                                              std::optional<float>) override {
    return {{{-0.1f}}, 0.08, 1};
  }
  bool useBKTree() const override { return false; }
  RescoreOutput rescoreWordCentric(const std::string&, const std::vector<TokenTiming>&,
                                   const std::vector<std::vector<float>>&, double, float, double,
                                   float) override {
    return {};
  }
  RescoreOutput rescoreTermCentric(const std::string& text, const std::vector<TokenTiming>&,
                                   const std::vector<std::vector<float>>&, double, float weight, double,
                                   float minSimilarity) override {
    seenWeight = weight;
    seenMinSimilarity = minSimilarity;
    const auto decision = [](std::optional<std::string> word, bool replace) {
      RescoringResult result;
      result.replacementWord = std::move(word);
      result.shouldReplace = replace;
      return result;
    };
    return {text + "!",
            {decision("Stillbrook", false), decision(std::nullopt, true), decision("Tavrin", true)},
            true};
  }
  KeywordSpotterSettings spotterSettings;
  std::filesystem::path tokenizerFolder;
  float seenWeight = 0;
  float seenMinSimilarity = 0;
};

TEST_F(AsrManagerTest, BoostingThresholdsFollowTheVocabularySizeAndRescoringFillsTheTermLists) {
  FakeBoosting boosting;
  for (const auto& [terms, minSimilarity, weight] :
       {std::tuple{10, 0.55f, 3.0f}, std::tuple{11, 0.6f, 2.5f}}) {
    manager.configureVocabularyBoosting(std::make_shared<FakeVocabulary>(terms), FakeCtcModels(), boosting);
    EXPECT_EQ(boosting.spotterSettings.blankId, 1024);
    EXPECT_EQ(boosting.tokenizerFolder, "/models/ctc");
    fakes.fallback = tokensAt({{2, 5}});
    const auto result = manager.transcribe(ramp(20000), AudioSource::microphone);
    EXPECT_EQ(result.text, "he!");
    EXPECT_EQ(result.ctcDetectedTerms, (std::vector<std::string>{"Stillbrook", "Tavrin"}));
    EXPECT_EQ(result.ctcAppliedTerms, std::vector<std::string>{"Tavrin"});
    EXPECT_EQ(boosting.seenWeight, weight);
    EXPECT_EQ(boosting.seenMinSimilarity, minSimilarity);
  }
  manager.disableVocabularyBoosting();
  const auto plain = manager.transcribe(ramp(20000), AudioSource::microphone);
  EXPECT_EQ(plain.text, "he");
  EXPECT_FALSE(plain.ctcDetectedTerms);
}

}  // namespace
}  // namespace vocalframe::asr
