#include "pipeline/ParakeetTranscriptionCore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "pipeline/EngineInput.h"
#include "pipeline/FakeTranscriptionEngine.h"
#include "pipeline/PipelineTestSupport.h"
#include "runtime/Spawn.h"
#include "runtime/ThreadPool.h"
#include "runtime/VirtualExecutor.h"
#include "speech/asr/ASRError.h"
#include "speech/boosting/CtcModels.h"
#include "speech/boosting/TinyCtcPair.h"
#include "speech/foundation/DownloadErrors.h"
#include "speech/foundation/ModelNames.h"
#include "speech/testing/Files.h"
#include "testsupport/RunTask.h"

namespace tavrin::pipeline {
namespace {

using vocalframe::asr::ASRError;
using vocalframe::asr::ASRException;
using Progress = TranscriptionWarmupProgress;
using Record = vocalframe::foundation::DownloadUtils::RepoDownloadProgress;

class ParakeetTranscriptionCoreTest : public ::testing::Test {
 protected:
  // Runs `body` as a task on the main executor to its end; returns what it threw.
  std::exception_ptr run(std::function<runtime::Task<>()> body) {
    std::exception_ptr thrown;
    runtime::spawn(main, [&]() -> runtime::Task<> {
      try {
        auto task = body();
        co_await task;
      } catch (...) {
        thrown = std::current_exception();
      }
    });
    main.runUntilIdle();
    return thrown;
  }

  std::exception_ptr warmUp() {
    return run([this]() -> runtime::Task<> {
      auto warm = service.core().warmUp([this](const Progress& progress) { reports.push_back(progress); });
      co_await warm;
    });
  }

  std::exception_ptr transcribe(std::vector<float> samples, std::vector<std::string> terms = {}) {
    return run([this, samples, terms]() -> runtime::Task<> {
      auto text = service.core().transcribe(samples, terms);
      texts.push_back(co_await text);
    });
  }

  runtime::VirtualExecutor main;
  testing::MemoryLog log;
  testing::FakeRecogniserModels models;
  ParakeetV3Service service{{main, main, models, log.log}};
  std::vector<Progress> reports;
  std::vector<std::string> texts;
};

TEST_F(ParakeetTranscriptionCoreTest, WarmUpDownloadsLoadsAndReportsEachStepOnce) {
  Record record;
  record.phase = Record::Phase::downloading;
  record.completedFiles = 1;
  record.totalFiles = 4;
  record.completedBytes = 250;
  record.totalBytes = 1000;
  record.currentPath = "Encoder.onnx";
  models.progressRecords = {record};

  EXPECT_FALSE(service.core().isReady());
  EXPECT_EQ(warmUp(), nullptr);
  EXPECT_TRUE(service.core().isReady());
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0], ParakeetTranscriptionCore::downloadProgress(record));
  EXPECT_EQ(reports[0].fractionCompleted, 0.25);
  EXPECT_EQ(reports[1].detail, "Compiling speech model");
  EXPECT_EQ(reports[2].detail, "Initializing speech engine");
  EXPECT_EQ(reports[2].phase, Progress::Phase::loading);
  EXPECT_FALSE(reports[2].completedBytes);
  EXPECT_EQ(models.loadedFrom, std::filesystem::path("/models") / vocalframe::asr::AsrModels::folderName(
                                                                      vocalframe::asr::AsrModelVersion::v3));
  EXPECT_EQ(log.entries("parakeet.v3.warmup.success").size(), 1u);

  // Ready: no work, no report, no event.
  EXPECT_EQ(warmUp(), nullptr);
  EXPECT_EQ(reports.size(), 3u);
  EXPECT_EQ(models.loads, 1);
  EXPECT_EQ(log.entries("parakeet.v3.warmup.success").size(), 1u);
}

TEST_F(ParakeetTranscriptionCoreTest, DownloadProgressFractions) {
  struct Case {
    int64_t completed, total;
    std::optional<double> fraction;
  };
  for (const Case& c : {Case{0, 0, std::nullopt}, Case{500, 400, 1.0}, Case{0, 10, 0.0}, Case{5, 10, 0.5}}) {
    Record record;
    record.completedBytes = c.completed;
    record.totalBytes = c.total;
    record.reusedCachedFiles = true;
    const auto progress = ParakeetTranscriptionCore::downloadProgress(record);
    EXPECT_EQ(progress.fractionCompleted, c.fraction) << c.completed << "/" << c.total;
    EXPECT_EQ(progress.totalBytes, c.total);
    EXPECT_EQ(progress.reusedCachedFiles, true);
    EXPECT_FALSE(progress.detail);
    EXPECT_FALSE(progress.rateLimitWaitSeconds);
  }
  Record waiting;
  waiting.rateLimitWait = std::chrono::seconds(10);
  EXPECT_EQ(ParakeetTranscriptionCore::downloadProgress(waiting).rateLimitWaitSeconds, 10);
}

TEST_F(ParakeetTranscriptionCoreTest, WarmUpFailuresReachTheCallerAndLeaveTheCoreNotReady) {
  using vocalframe::foundation::HuggingFaceDownloadException;
  models.downloadFailure =
      std::make_exception_ptr(HuggingFaceDownloadException::rateLimited(429, "slow down"));
  EXPECT_THROW(std::rethrow_exception(warmUp()), HuggingFaceDownloadException);
  models.downloadFailure = nullptr;
  models.loadFailure = std::make_exception_ptr(vocalframe::asr::AsrModelsException::loadingFailed("broken"));
  EXPECT_THROW(std::rethrow_exception(warmUp()), vocalframe::asr::AsrModelsException);
  EXPECT_FALSE(service.core().isReady());
  EXPECT_TRUE(log.entries("parakeet.v3.warmup.success").empty());
  EXPECT_EQ(reports.size(), 1u);  // the second attempt got as far as compiling

  try {
    std::rethrow_exception(transcribe(std::vector<float>(20000, 0.1f)));
  } catch (const ParakeetTranscriptionCore::Error& error) {
    EXPECT_EQ(error.code(), ParakeetTranscriptionCore::ErrorCode::notReady);
    EXPECT_STREQ(error.what(), "Parakeet v3 model not loaded yet");
  }
}

TEST_F(ParakeetTranscriptionCoreTest, TranscribesTrimmedTextAndLogsTheResult) {
  ASSERT_EQ(warmUp(), nullptr);
  EXPECT_FALSE(service.core().lastConfidence());
  EXPECT_EQ(transcribe(std::vector<float>(20000, 0.1f)), nullptr);
  EXPECT_EQ(texts, std::vector<std::string>{"hello world"});
  EXPECT_FLOAT_EQ(*service.core().lastConfidence(), 0.9f);
  const auto results = log.entries("parakeet.transcribe.result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].category, "parakeet");
  EXPECT_EQ(results[0].metadata, (foundation::DiagnosticLog::Metadata{{"engine", "Parakeet v3"},
                                                                      {"confidence", "0.900"},
                                                                      {"usedBoosting", "false"},
                                                                      {"requestedTermCount", "0"},
                                                                      {"appliedTermCount", "0"},
                                                                      {"ctcDetectedTerms", "[]"},
                                                                      {"ctcAppliedTerms", "[]"}}));
}

TEST_F(ParakeetTranscriptionCoreTest, OnlyTheRecognisersTooShortErrorCountsAsTooShort) {
  ASSERT_EQ(warmUp(), nullptr);
  const auto tooShort = transcribe(std::vector<float>(15999, 0.1f));
  ASSERT_NE(tooShort, nullptr);
  EXPECT_TRUE(ParakeetTranscriptionCore::isAudioTooShort(tooShort));

  // Other errors whose texts say "too short" are not the recogniser's refusal.
  for (const auto& other :
       {std::make_exception_ptr(std::runtime_error("Recording too short")),
        std::make_exception_ptr(ASRException::processingFailed("audio is at least 1 second")),
        std::make_exception_ptr(ParakeetTranscriptionCore::Error::notReady("too short")),
        std::exception_ptr()})
    EXPECT_FALSE(ParakeetTranscriptionCore::isAudioTooShort(other));
}

TEST_F(ParakeetTranscriptionCoreTest, TranscriptionsRunOneAtATimeInTheOrderAsked) {
  ASSERT_EQ(warmUp(), nullptr);
  std::vector<std::string> finished;
  for (const char* name : {"first", "second", "third"})
    runtime::spawn(main, [this, name, &finished]() -> runtime::Task<> {
      auto text = service.core().transcribe(std::vector<float>(20000, 0.1f), {});
      co_await text;
      finished.push_back(name);
    });
  main.runUntilIdle();
  EXPECT_EQ(finished, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(ParakeetTranscriptionCoreTest, VocabularyTermsFallBackToThePlainPass) {
  ASSERT_EQ(warmUp(), nullptr);
  EXPECT_EQ(transcribe(std::vector<float>(20000, 0.1f), {"Orbit", "orbit ", "Kube"}), nullptr);
  EXPECT_EQ(texts, std::vector<std::string>{"hello world"});
  EXPECT_EQ(service.core().lastFallbackSignature(), "Orbit\x1fKube");
  const auto fallbacks = log.entries("parakeet.vocabulary.fallback");
  ASSERT_EQ(fallbacks.size(), 1u);
  EXPECT_EQ(fallbacks[0].metadata.at("termCount"), "2");
  EXPECT_EQ(log.entries("parakeet.transcribe.result")[0].metadata.at("requestedTermCount"), "2");
}

// Boosting resources on the speech package's fakes: the transducer decodes
// «cuber netes, please»; the CTC pair hears «kuber netes» in audio spelled for it.
class FakeBoostingResources final : public VocabularyBoostingResources {
 public:
  FakeBoostingResources() {
    namespace boosting = vocalframe::boosting;
    folder = boosting::CtcModels::defaultCacheDirectory(boosting::CtcModelVariant::ctc110m);
    std::filesystem::remove_all(folder);
    vocalframe::testing::writeWholeFile(
        folder / vocalframe::foundation::ModelNames::CTC::vocabularyFile,
        R"({"0":"\u2581kuber","1":"netes","2":"\u2581cuber","3":"\u2581netes"})");
    vocalframe::testing::writeWholeFile(folder / "tokenizer.json", R"({
      "normalizer": {"type": "Lowercase"},
      "pre_tokenizer": {"type": "Metaspace", "replacement": "\u2581", "prepend_scheme": "always"},
      "model": {"type": "Unigram", "vocab": [["\u2581kuber", -1.0], ["netes", -1.0], ["\u2581cuber", -1.0],
                                             ["\u2581netes", -1.0]]}})");
    vocalframe::testing::writeWholeFile(folder / "tokenizer_config.json", "{}");
    boosting::testing::addPair(runtime, folder, {});
  }

  Loaded load(const ProgressHandler&) override {
    ++loads;
    if (onLoad) onLoad();
    if (failure) std::rethrow_exception(failure);
    namespace boosting = vocalframe::boosting;
    return {std::make_shared<const boosting::CtcModels>(
                boosting::CtcModels::loadDirect(folder, boosting::CtcModelVariant::ctc110m, runtime)),
            boosting::CtcTokenizer::loadFromDirectory(folder)};
  }
  vocalframe::asr::VocabularyBoostingFactory& factory() override { return components; }

  std::filesystem::path folder;
  vocalframe::foundation::FakeModelRuntime runtime;
  vocalframe::boosting::VocabularyBoostingComponents components;
  std::exception_ptr failure;
  int loads = 0;
  // Runs as a load starts, on the load's thread (a download in progress).
  std::function<void()> onLoad;
};

class ParakeetBoostedPassTest : public ParakeetTranscriptionCoreTest {
 protected:
  void SetUp() override {
    models.vocabulary = {{5, "\u2581cu"}, {6, "ber"}, {7, "\u2581net"}, {8, "es,"}, {9, "\u2581please"}};
    models.spoken = {{0, 5}, {2, 6}, {4, 7}, {7, 8}, {10, 9}};
  }

  // Audio in which the CTC pair hears «kuber netes».
  static std::vector<float> spelled() {
    return vocalframe::boosting::testing::audioSpelling({4, 0, 1, 4, 4, 4, 4, 4}, 20000);
  }

  std::size_t count(const char* eventCode) const { return log.entries(eventCode).size(); }

  FakeBoostingResources resources;
  ParakeetTranscriptionCore core{ParakeetTranscriptionCore::Configuration::v3(),
                                 {main, main, models, log.log, &resources}};

  std::exception_ptr prepare() {
    return run([this]() -> runtime::Task<> {
      auto preparing = core.prepareVocabularyBoosting();
      co_await preparing;
    });
  }

  std::exception_ptr transcribeBoosted(std::vector<std::string> terms) {
    return run([this, terms]() -> runtime::Task<> {
      if (!core.isReady()) {
        auto warm = core.warmUp();
        co_await warm;
      }
      auto text = core.transcribe(spelled(), terms);
      texts.push_back(co_await text);
    });
  }
};

TEST_F(ParakeetBoostedPassTest, TheBoostedPassAppliesTheVocabularyAndIsPreparedOncePerVocabulary) {
  ASSERT_EQ(prepare(), nullptr);
  ASSERT_EQ(transcribeBoosted({"Kubernetes"}), nullptr);
  ASSERT_EQ(transcribeBoosted({" Kubernetes "}), nullptr);
  EXPECT_EQ(texts, (std::vector<std::string>{"Kubernetes, please", "Kubernetes, please"}));
  EXPECT_EQ(count("parakeet.vocabulary.configured"), 1u);
  EXPECT_EQ(resources.loads, 1);
  EXPECT_EQ(core.lastConfiguredSignature(), "Kubernetes");
  EXPECT_FALSE(core.lastFallbackSignature());
  const auto result = log.entries("parakeet.transcribe.result").back().metadata;
  EXPECT_EQ(result.at("usedBoosting"), "true");
  EXPECT_EQ(result.at("ctcAppliedTerms"), R"(["Kubernetes"])");
  const auto applied = log.entries("parakeet.vocabulary.applied");
  ASSERT_EQ(applied.size(), 2u);
  EXPECT_EQ(applied[0].metadata.at("configuredSignature"), "Kubernetes");
  EXPECT_EQ(applied[0].metadata.at("minSimilarity"), "0.75");
  const auto configured = log.entries("parakeet.vocabulary.configured")[0].metadata;
  EXPECT_EQ(configured.at("boostedTermCount"), "1");
  EXPECT_EQ(configured.at("excludedShortTerms"), "[]");

  // Another list prepares another boosted recogniser; the CTC resources stay loaded, and a
  // second preparation has nothing to do.
  ASSERT_EQ(transcribeBoosted({"Kubernetes", "cuber"}), nullptr);
  EXPECT_EQ(count("parakeet.vocabulary.configured"), 2u);
  EXPECT_EQ(log.entries("parakeet.vocabulary.configured")[1].metadata.at("excludedShortTerms"),
            R"(["cuber"])");
  ASSERT_EQ(prepare(), nullptr);
  EXPECT_EQ(resources.loads, 1);
}

// A dictation never fetches or loads the vocabulary model: before it is prepared, and after a
// preparation failed, dictations with terms get the plain pass at once; only the next
// preparation (the user's Retry) loads again.
TEST_F(ParakeetBoostedPassTest, DictationsNeverLoadTheVocabularyModelAndAFailureWaitsForTheNextPreparation) {
  ASSERT_EQ(transcribeBoosted({"Kubernetes"}), nullptr);
  EXPECT_EQ(texts.back(), "cuber netes, please");
  EXPECT_EQ(resources.loads, 0) << "no load before the preparation";
  const auto notLoaded = log.entries("parakeet.vocabulary.fallback");
  ASSERT_EQ(notLoaded.size(), 1u);
  EXPECT_EQ(notLoaded[0].metadata.at("error"), "The vocabulary model is not loaded yet.");
  EXPECT_EQ(log.entries("parakeet.transcribe.result").back().metadata.at("usedBoosting"), "false");

  resources.failure = std::make_exception_ptr(std::runtime_error("CTC download failed"));
  const auto failed = prepare();
  ASSERT_NE(failed, nullptr);
  EXPECT_THROW(std::rethrow_exception(failed), std::runtime_error);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(transcribeBoosted({"Kubernetes"}), nullptr);
  EXPECT_EQ(texts.back(), "cuber netes, please");
  EXPECT_EQ(resources.loads, 1) << "dictations after a failure leave the model alone";
  EXPECT_EQ(core.lastFallbackSignature(), "Kubernetes");

  resources.failure = nullptr;
  ASSERT_EQ(prepare(), nullptr);
  EXPECT_EQ(resources.loads, 2);
  ASSERT_EQ(transcribeBoosted({"Kubernetes"}), nullptr);
  EXPECT_EQ(texts.back(), "Kubernetes, please");
  EXPECT_FALSE(core.lastFallbackSignature());
  // A term the tokenizer cannot spell skips boosting.
  ASSERT_EQ(transcribeBoosted({"xyz"}), nullptr);
  EXPECT_EQ(texts.back(), "cuber netes, please");
  EXPECT_EQ(count("parakeet.vocabulary.empty"), 1u);
  EXPECT_EQ(log.entries("parakeet.vocabulary.empty")[0].metadata.at("termCount"), "1");
}

// On real threads: while the vocabulary model's load is still downloading, a dictation with
// terms runs at once on the plain pass instead of queueing behind it; the first dictation
// after the load is boosted.
TEST_F(ParakeetBoostedPassTest, ADictationDuringTheVocabularyModelsDownloadRunsAtOnceUnboosted) {
  runtime::ThreadPool pool(2);
  runtime::EventLoop& loop = testsupport::threadEventLoop();
  ParakeetTranscriptionCore threaded{ParakeetTranscriptionCore::Configuration::v3(),
                                     {loop, pool, models, log.log, &resources}};
  runtime::Completion<bool> downloading;
  std::promise<void> release;
  const auto released = release.get_future().share();
  std::atomic<bool> downloadOutwaited = false;
  resources.onLoad = [&] {
    downloading.resolve(true);
    // Bounded, so that a dictation queued behind the load fails the test instead of hanging it.
    downloadOutwaited = released.wait_for(std::chrono::seconds(10)) == std::future_status::timeout;
  };
  const auto spoken = testsupport::runTask<std::vector<std::string>>(
      [&](runtime::EventLoop& on, runtime::TaskHandle<>&) -> runtime::Task<std::vector<std::string>> {
        auto warm = threaded.warmUp();
        co_await warm;
        auto preparation = runtime::spawn(on, [&]() -> runtime::Task<> {
          auto preparing = threaded.prepareVocabularyBoosting();
          co_await preparing;
        });
        auto started = downloading;
        co_await started;
        std::vector<std::string> heard;
        auto during = threaded.transcribe(spelled(), {"Kubernetes"});
        heard.push_back(co_await during);
        release.set_value();
        co_await preparation;
        auto after = threaded.transcribe(spelled(), {"Kubernetes"});
        heard.push_back(co_await after);
        co_return heard;
      });
  EXPECT_EQ(spoken, (std::vector<std::string>{"cuber netes, please", "Kubernetes, please"}));
  EXPECT_FALSE(downloadOutwaited) << "the dictation waited for the download";
  EXPECT_EQ(resources.loads, 1);
  // Nothing failed: boosting was skipped while the model downloaded.
  const auto skipped = log.entries("parakeet.vocabulary.skipped");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].message, "Skipping Parakeet vocabulary boosting while the vocabulary model downloads");
  EXPECT_EQ(skipped[0].level, foundation::DiagnosticLog::Level::info);
  EXPECT_TRUE(log.entries("parakeet.vocabulary.fallback").empty());
}

TEST_F(ParakeetTranscriptionCoreTest, TheServiceIsTheEngineTheAppHolds) {
  TranscriptionProviding& engine = service;
  EXPECT_EQ(engine.engineID(), TranscriptionEngineID::parakeetV3);
  EXPECT_EQ(engine.backendName(), "Parakeet v3");
  EXPECT_FALSE(engine.isReady());
  ASSERT_EQ(run([&]() -> runtime::Task<> {
              auto warm = engine.warmUp({});
              co_await warm;
              auto text = engine.transcribe(std::vector<float>(20000, 0.1f), {});
              texts.push_back(co_await text);
            }),
            nullptr);
  EXPECT_TRUE(engine.isReady());
  EXPECT_EQ(texts, std::vector<std::string>{"hello world"});
  EXPECT_FLOAT_EQ(*engine.lastConfidence(), 0.9f);
}

TEST(FakeTranscriptionEngineTest, AnswersInScriptOrderAndHoldsATranscriptBack) {
  runtime::VirtualExecutor main;
  FakeTranscriptionEngine engine;
  runtime::Completion<std::string> late;
  engine.answers = {std::string("first"), FakeTranscriptionEngine::tooShort(), late};
  std::vector<std::string> outcomes;
  runtime::spawn(main, [&]() -> runtime::Task<> {
    for (int i = 0; i < 3; ++i) {
      try {
        auto text = engine.transcribe(std::vector<float>(100), {});
        outcomes.push_back(co_await text);
      } catch (const vocalframe::asr::ASRException&) {
        outcomes.push_back("too short");
      }
    }
  });
  main.runUntilIdle();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"first", "too short"}));
  late.resolve(std::string("late"));
  main.runUntilIdle();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"first", "too short", "late"}));
  EXPECT_EQ(engine.received.size(), 3u);
}

TEST(EngineInputTest, RecordingsBetweenAFifthAndOneSecondArePaddedToOneSecond) {
  struct Case {
    std::size_t samples, expected;
  };
  for (const Case& c : {Case{0, 0}, Case{4800, 4800}, Case{4801, 16000}, Case{15999, 16000},
                        Case{16000, 16000}, Case{40000, 40000}}) {
    const auto padded = paddedForEngine(std::vector<float>(c.samples, 0.5f));
    ASSERT_EQ(padded.size(), c.expected) << c.samples;
    if (c.expected > c.samples) {
      EXPECT_EQ(padded[c.samples - 1], 0.5f);
      EXPECT_EQ(padded.back(), 0.0f);
    }
  }
}

}  // namespace
}  // namespace tavrin::pipeline
