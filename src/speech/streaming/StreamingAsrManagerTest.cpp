#include "speech/streaming/StreamingAsrManager.h"

#include <gtest/gtest.h>

#include "foundation/CapturingLogSink.h"
#include "runtime/VirtualExecutor.h"
#include "speech/testing/ActorTasks.h"
#include "speech/testing/FakeStreamingEngine.h"

namespace vocalframe::streaming {
namespace {

using asr::AudioSource;
using foundation::AppLogger;
using testing::FakeStreamingEngine;
using testing::FakeStreamingEngineSource;
using testing::FakeWindowAnswer;
using testing::finishTask;

// Samples whose values are their stream positions (from `first` on), so a window's first
// sample tells where it starts.
foundation::AudioPCMBuffer positions(int64_t first, int64_t count) {
  std::vector<float> samples(static_cast<std::size_t>(count));
  for (int64_t i = 0; i < count; ++i) samples[static_cast<std::size_t>(i)] = static_cast<float>(first + i);
  return foundation::AudioPCMBuffer::withFloatSamples({}, std::move(samples));
}

FakeWindowAnswer says(int token, float confidence) { return {{token}, {0}, {confidence}}; }

// One-second windows without context, confirmed at 0.8 from the first sample on.
const StreamingAsrConfig kOneSecond{1.0, 0.5, 0.0, 0.0, 0.0, 0.8};

class StreamingAsrManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLogger::setSystemLogSink(log); }
  void TearDown() override {
    for (auto& manager : managers) finishTask(main, [&] { return manager->cancel(); });
    main.runUntilIdle();
    AppLogger::setSystemLogSink(tavrin::foundation::systemUnifiedLog());
  }

  StreamingAsrManager& started(StreamingAsrConfig config) {
    managers.push_back(std::make_unique<StreamingAsrManager>(main, engines, config));
    finishTask(main, [&] { return managers.back()->startWithModels({}, AudioSource::microphone); });
    return *managers.back();
  }
  void feed(StreamingAsrManager& manager, int64_t first, int64_t count, int64_t bufferSize = 16000) {
    for (int64_t at = first; at < first + count; at += bufferSize) {
      manager.streamAudio(positions(at, std::min(bufferSize, first + count - at)));
    }
    main.runUntilIdle();
  }
  // Every update of one update stream, and whether the stream has ended.
  struct Collected {
    std::vector<StreamingTranscriptionUpdate> updates;
    bool ended = false;
  };
  // Collects every update of a fresh update stream until it ends. The collector owns what
  // it writes: the stream may end after the test's own locals are gone (at tear-down).
  std::shared_ptr<Collected> collect(StreamingAsrManager& manager) {
    auto collected = std::make_shared<Collected>();
    tavrin::runtime::spawn(
        main, [stream = manager.transcriptionUpdates(), collected]() mutable -> tavrin::runtime::Task<> {
          while (true) {
            auto next = stream.next();
            auto update = co_await next;
            if (!update) break;
            collected->updates.push_back(std::move(*update));
          }
          collected->ended = true;
        });
    main.runUntilIdle();
    return collected;
  }
  bool logged(const std::string& message) const {
    const auto messages = log.messages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  }

  tavrin::runtime::VirtualExecutor main;
  tavrin::foundation::CapturingLogSink log;
  FakeStreamingEngineSource engines;
  std::vector<std::unique_ptr<StreamingAsrManager>> managers;
};

TEST_F(StreamingAsrManagerTest, WindowsSlideByTheCentreAndTheFlushTakesTheRest) {
  auto& manager = started(StreamingAsrConfig::lowLatency());
  FakeStreamingEngine& engine = engines.engine();
  engine.script = {says(1, 0.9f), {{2, 3}, {0, 5}, {0.9f, 0.9f}}};
  feed(manager, 0, 207999);
  EXPECT_TRUE(engine.windows.empty());
  feed(manager, 207999, 1);  // 208000: the first window, without left context at the start
  ASSERT_EQ(engine.windows.size(), 1u);
  EXPECT_EQ(engine.windows[0].firstSample, 0.0f);
  EXPECT_EQ(engine.windows[0].length, 208000u);
  EXPECT_FALSE(engine.windows[0].last);
  feed(manager, 208000, 112000);  // 320000: the next window would need 384000
  EXPECT_EQ(engine.windows.size(), 1u);
  EXPECT_EQ(finishTask(main, [&] { return manager.finish(); }), "A B C");
  ASSERT_EQ(engine.windows.size(), 2u);
  EXPECT_EQ(engine.windows[1].firstSample, 144000.0f);
  EXPECT_EQ(engine.windows[1].length, 176000u);
  EXPECT_TRUE(engine.windows[1].last);
}

TEST_F(StreamingAsrManagerTest, AShortStreamIsFlushedInCentreSizedWindowsOnlyTheLastFlagged) {
  auto& manager = started(StreamingAsrConfig::lowLatency());
  auto collected = collect(manager);
  const auto& updates = collected->updates;
  FakeStreamingEngine& engine = engines.engine();
  engine.script = {says(1, 0.9f), {{2, 3}, {0, 5}, {0.9f, 0.9f}}};
  feed(manager, 0, 180000);
  EXPECT_TRUE(engine.windows.empty());
  finishTask(main, [&] { return manager.finish(); });
  ASSERT_EQ(engine.windows.size(), 2u);
  EXPECT_EQ(engine.windows[0].length, 176000u);
  EXPECT_FALSE(engine.windows[0].last);
  EXPECT_EQ(engine.windows[1].firstSample, 144000.0f);
  EXPECT_EQ(engine.windows[1].length, 36000u);
  EXPECT_TRUE(engine.windows[1].last);
  EXPECT_EQ(engine.windows[1].previousTokens, std::vector<int>{1});

  // Frames count from the stream's start: 144000 / 1280 = 112 frames in.
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[1].tokenIds, (std::vector<int>{2, 3}));
  EXPECT_DOUBLE_EQ(updates[1].tokenTimings[1].startTime, (112 + 5) * 0.08);
  // 11.25 s of stream is more than the 10 s a confirmation needs.
  EXPECT_TRUE(updates[1].isConfirmed);
  EXPECT_FALSE(collected->ended);  // finish leaves the update stream open
  finishTask(main, [&] { return manager.cancel(); });
  EXPECT_TRUE(collected->ended);
}

TEST_F(StreamingAsrManagerTest, ConfidentWindowsPromoteTheVolatileTextAndUnconfidentOnesAddToIt) {
  struct Case {
    const char* name;
    std::vector<FakeWindowAnswer> windows;
    std::string confirmed, volatileText;
  };
  const FakeWindowAnswer empty{};
  const Case cases[] = {
      {"one confident window stays volatile", {says(1, 0.9f)}, "", "A"},
      {"a second confident window confirms the first", {says(1, 0.9f), says(2, 0.9f)}, "A", "B"},
      {"an unconfident window between is kept", {says(1, 0.9f), says(2, 0.5f), says(3, 0.9f)}, "A B", "C"},
      {"an empty window changes nothing", {says(1, 0.9f), empty}, "", "A"},
      {"unconfident windows gather", {says(1, 0.5f), says(2, 0.5f)}, "", "A B"},
      {"a missing confidence counts as 0.5", {{{1}, {0}, {}}, says(2, 0.9f)}, "A", "B"},
  };
  for (const Case& c : cases) {
    auto& manager = started(kOneSecond);
    FakeStreamingEngine& engine = *engines.engines.back();
    engine.script.assign(c.windows.begin(), c.windows.end());
    feed(manager, 0, 16000 * static_cast<int64_t>(c.windows.size()));
    EXPECT_EQ(finishTask(main, [&] { return manager.confirmedTranscript(); }), c.confirmed) << c.name;
    EXPECT_EQ(finishTask(main, [&] { return manager.volatileTranscript(); }), c.volatileText) << c.name;
  }
  EXPECT_TRUE(logged("Expected token confidences but got none - this should not happen"));
  EXPECT_TRUE(logged("Initialized StreamingAsrManager with config: chunk=1.0s left=0.0s right=0.0s"));
}

TEST_F(StreamingAsrManagerTest, TooLittleStreamKeepsAWindowVolatile) {
  auto& manager = started({1.0, 0.5, 0.0, 0.0, 10.0, 0.8});
  auto collected = collect(manager);
  const auto& updates = collected->updates;
  engines.engine().script = {says(1, 0.99f), {}};
  feed(manager, 0, 32000);
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_FALSE(updates[0].isConfirmed);
  EXPECT_TRUE(logged("VOLATILE (0.99): insufficient context (1.0s) - updated volatile 'A'"));
  EXPECT_EQ(updates[1].text, "");  // an empty window still publishes
  EXPECT_EQ(updates[1].confidence, 0.1f);

  // A second reader of the updates ends the first one's stream.
  const auto second = collect(manager);
  EXPECT_TRUE(collected->ended);
  EXPECT_FALSE(second->ended);
}

// A reset while a window decodes waits for it, then clears: the new stream starts at its
// own first sample with no tokens of the old one.
TEST_F(StreamingAsrManagerTest, AResetDuringADecodeKeepsNothingOfTheOldStreamAndLosesNothingOfTheNew) {
  auto& manager = started(kOneSecond);
  FakeStreamingEngine& engine = engines.engine();
  engine.script = {says(1, 0.9f), says(2, 0.9f)};
  engine.duringDecode = [&] {
    // The decode runs on the pool while the actor's queue is free: the reset gets in and
    // new audio arrives before the decode ends.
    tavrin::runtime::spawn(main, [&] { return manager.reset(); });
    main.runUntilIdle();
    manager.streamAudio(positions(0, 16000));
  };
  feed(manager, 100000, 16000);
  ASSERT_EQ(engine.windows.size(), 2u);
  EXPECT_EQ(engine.windows[0].firstSample, 100000.0f);
  EXPECT_EQ(engine.windows[1].firstSample, 0.0f);
  EXPECT_EQ(engine.windows[1].length, 16000u);
  EXPECT_TRUE(engine.windows[1].previousTokens.empty());
  EXPECT_EQ(engine.primes.size(), 2u);  // the start, then the reset after the old window
  EXPECT_EQ(finishTask(main, [&] { return manager.finish(); }), "B");
}

// Later windows still give updates; the final text, which lacks the failed windows' words,
// is refused with the first failure.
TEST_F(StreamingAsrManagerTest, FailedWindowsAreSkippedAfterRecoveryAndFailTheFinalText) {
  auto& manager = started(kOneSecond);
  auto collected = collect(manager);
  const auto& updates = collected->updates;
  FakeStreamingEngine& engine = engines.engine();
  engine.script = {{{}, {}, {}, true}, says(2, 0.9f)};
  feed(manager, 0, 32000);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].text, "B");
  EXPECT_TRUE(logged("Model processing error: Model processing failed: decoder exploded"));
  EXPECT_TRUE(logged("Attempting error recovery for: Model processing failed: decoder exploded"));
  EXPECT_TRUE(logged("Recovering from model processing error - resetting decoder state"));
  EXPECT_TRUE(logged("Successfully reset decoder state during error recovery"));
  EXPECT_EQ(engine.primes.size(), 2u);

  // Priming that fails too rebuilds the engine from freshly loaded models.
  engine.primingFails = true;
  engine.script = {{{}, {}, {}, true}};
  feed(manager, 32000, 16000);
  EXPECT_TRUE(logged("Failed to reset decoder state during recovery: priming failed"));
  EXPECT_TRUE(logged("Successfully reinitialized ASR manager during error recovery"));
  EXPECT_EQ(engines.engines.size(), 2u);
  engines.engine(1).script = {says(3, 0.9f)};
  feed(manager, 48000, 16000);
  EXPECT_EQ(engines.engine(1).windows.size(), 1u);
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[1].text, "C");
  try {
    finishTask(main, [&] { return manager.finish(); });
    FAIL() << "a final text without the failed windows' words";
  } catch (const StreamingAsrException& error) {
    EXPECT_EQ(error.code(), StreamingAsrError::modelProcessingFailed);
    EXPECT_STREQ(error.what(), "Model processing failed: decoder exploded");
  }
}

TEST_F(StreamingAsrManagerTest, AResetForgetsAFailedWindowOfTheOldStream) {
  auto& manager = started(kOneSecond);
  FakeStreamingEngine& engine = engines.engine();
  engine.script = {{{}, {}, {}, true}};
  feed(manager, 0, 16000);
  finishTask(main, [&] { return manager.reset(); });
  engine.script = {says(2, 0.9f)};
  feed(manager, 0, 16000);
  EXPECT_EQ(finishTask(main, [&] { return manager.finish(); }), "B");
}

TEST_F(StreamingAsrManagerTest, StartRefusesBadConfigurationsAndASecondTask) {
  StreamingAsrManager refused(main, engines, {0.0, 0.5, 0.0, 0.0, 0.0, 0.8});
  try {
    finishTask(main, [&] { return refused.start(AudioSource::system); });
    FAIL() << "started without windows";
  } catch (const StreamingAsrException& error) {
    EXPECT_EQ(error.code(), StreamingAsrError::invalidConfiguration);
  }
  EXPECT_EQ(engines.modelLoads, 0);

  auto& manager = started(kOneSecond);
  try {
    finishTask(main, [&] { return manager.startWithModels({}, AudioSource::system); });
    FAIL() << "a second recognition task";
  } catch (const StreamingAsrException& error) {
    EXPECT_STREQ(error.what(), "A stream already exists for source: system");
  }

  StreamingAsrManager neverStarted(main, engines, kOneSecond);
  EXPECT_EQ(finishTask(main, [&] { return neverStarted.finish(); }), "");
  EXPECT_TRUE(logged("Final transcription: 0 characters"));

  engines.loadFails = true;
  StreamingAsrManager unloaded(main, engines, kOneSecond);
  EXPECT_THROW(finishTask(main, [&] { return unloaded.start(AudioSource::microphone); }), std::runtime_error);
}

}  // namespace
}  // namespace vocalframe::streaming

namespace vocalframe::streaming {
namespace {

struct FakeVocabulary : asr::CustomVocabularyContext {
  FakeVocabulary(std::size_t terms, float similarity) : terms(terms), similarity(similarity) {}
  std::size_t termCount() const override { return terms; }
  float minSimilarity() const override { return similarity; }
  std::size_t terms;
  float similarity;
};

struct FakeCtcModels : asr::CtcModels {
  std::size_t vocabularySize() const override { return 1024; }
  std::filesystem::path defaultCacheDirectory() const override { return "ctc-folder"; }
};

struct FakeSpotter : asr::CtcKeywordSpotter {
  asr::SpotKeywordsResult spotKeywordsWithLogProbs(std::span<const float> samples,
                                                   const asr::CustomVocabularyContext&,
                                                   std::optional<float>) override {
    spottedLengths.push_back(samples.size());
    return {{{-1.0f}}, 0.04, 1};
  }
  std::vector<std::size_t> spottedLengths;
};

struct FakeRescorer : asr::VocabularyRescorer {
  bool useBKTree() const override { return false; }
  asr::RescoreOutput rescoreWordCentric(const std::string&, const std::vector<asr::TokenTiming>&,
                                        const std::vector<std::vector<float>>&, double, float, double,
                                        float) override {
    return {};
  }
  asr::RescoreOutput rescoreTermCentric(const std::string& text, const std::vector<asr::TokenTiming>&,
                                        const std::vector<std::vector<float>>&, double, float weight,
                                        double margin, float minSimilarity) override {
    calls.push_back({weight, margin, minSimilarity});
    if (text != "A") return {text, {}, false};
    return {"Alpha", {{std::nullopt, true, "A", 0, std::nullopt, "close"}}, true};
  }
  struct Call {
    float weight;
    double margin;
    float minSimilarity;
  };
  std::vector<Call> calls;
};

struct FakeBoosting : asr::VocabularyBoostingFactory {
  std::shared_ptr<asr::CtcKeywordSpotter> makeKeywordSpotter(
      const asr::CtcModels&, const asr::KeywordSpotterSettings& settings) override {
    blankId = settings.blankId;
    return spotter;
  }
  std::shared_ptr<asr::VocabularyRescorer> makeRescorer(std::shared_ptr<asr::CtcKeywordSpotter>,
                                                        std::shared_ptr<const asr::CustomVocabularyContext>,
                                                        const std::filesystem::path& folder,
                                                        const asr::RescorerSettings&) override {
    tokenizerFolder = folder;
    if (tokenizerMissing) throw std::runtime_error("tokenizer.json missing");
    return rescorer;
  }
  std::shared_ptr<FakeSpotter> spotter = std::make_shared<FakeSpotter>();
  std::shared_ptr<FakeRescorer> rescorer = std::make_shared<FakeRescorer>();
  bool tokenizerMissing = false;
  int blankId = 0;
  std::filesystem::path tokenizerFolder;
};

TEST_F(StreamingAsrManagerTest, ConfirmedWindowsAreRescoredAndTheFinalTextKeepsEveryWindow) {
  struct Case {
    std::size_t terms;
    float vocabularySimilarity;
    float expectedSimilarity, expectedWeight;
    const char* line;
  };
  const Case cases[] = {
      {10, 0.7f, 0.7f, 3.0f, "Vocabulary boosting configured with 10 terms (isLargeVocab: false)"},
      {11, 0.4f, 0.6f, 2.5f, "Vocabulary boosting configured with 11 terms (isLargeVocab: true)"},
  };
  for (const Case& c : cases) {
    auto& manager = started(kOneSecond);
    FakeBoosting boosting;
    finishTask(main, [&] {
      return manager.configureVocabularyBoosting(
          std::make_shared<FakeVocabulary>(c.terms, c.vocabularySimilarity),
          std::make_shared<FakeCtcModels>(), boosting, std::nullopt);
    });
    EXPECT_TRUE(logged(c.line));
    EXPECT_EQ(boosting.blankId, 1024);
    EXPECT_EQ(boosting.tokenizerFolder, "ctc-folder");
    // Confident A, unconfident B, confident C: only A and C are rescored, A becomes Alpha.
    engines.engines.back()->script = {says(1, 0.9f), says(2, 0.5f), says(3, 0.9f)};
    feed(manager, 0, 48000);
    EXPECT_EQ(boosting.spotter->spottedLengths, (std::vector<std::size_t>{16000, 16000}));
    ASSERT_EQ(boosting.rescorer->calls.size(), 2u);
    EXPECT_FLOAT_EQ(boosting.rescorer->calls[0].minSimilarity, c.expectedSimilarity);
    EXPECT_FLOAT_EQ(boosting.rescorer->calls[0].weight, c.expectedWeight);
    EXPECT_EQ(boosting.rescorer->calls[0].margin, 0.5);
    EXPECT_EQ(finishTask(main, [&] { return manager.finish(); }), "Alpha B C");
  }
  EXPECT_TRUE(logged("Vocabulary rescoring applied 1 replacement(s) in streaming chunk"));
  EXPECT_TRUE(logged("  'A' \u2192 ''"));
}

TEST_F(StreamingAsrManagerTest, WithoutItsTokenizerBoostingStaysOff) {
  auto& manager = started(kOneSecond);
  FakeBoosting boosting;
  boosting.tokenizerMissing = true;
  EXPECT_THROW(finishTask(main,
                          [&] {
                            return manager.configureVocabularyBoosting(
                                std::make_shared<FakeVocabulary>(3, 0.5f), std::make_shared<FakeCtcModels>(),
                                boosting, std::nullopt);
                          }),
               std::runtime_error);
  engines.engine().script = {says(1, 0.9f), says(2, 0.9f)};
  feed(manager, 0, 32000);
  EXPECT_TRUE(boosting.spotter->spottedLengths.empty());
  EXPECT_EQ(finishTask(main, [&] { return manager.finish(); }), "A B");  // from the tokens
}

}  // namespace
}  // namespace vocalframe::streaming
