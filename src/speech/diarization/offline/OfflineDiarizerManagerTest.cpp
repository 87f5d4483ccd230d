#include "speech/diarization/offline/OfflineDiarizerManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <set>

#include "foundation/Json.h"
#include "foundation/JsonError.h"
#include "runtime/EventLoop.h"
#include "runtime/RunToCompletion.h"
#include "runtime/Spawn.h"
#include "runtime/ThreadPool.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/foundation/ModelRegistry.h"
#include "speech/testing/CapturedPackageLog.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/Files.h"
#include "speech/testing/ToneDiarizerModels.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::diarization::offline {
namespace {

using testing::ToneDiarizerModels;
using Turn = ToneDiarizerModels::Turn;

struct Span {
  std::string speaker;
  float start, end;
};

std::vector<Span> spansOf(const DiarizationResult& result) {
  std::vector<Span> spans;
  for (const auto& segment : result.segments)
    spans.push_back({segment.speakerId, segment.startTimeSeconds, segment.endTimeSeconds});
  return spans;
}

void PrintTo(const Span& span, std::ostream* out) {
  *out << span.speaker << " " << span.start << "-" << span.end;
}

MATCHER_P3(IsSpan, speaker, start, end, "") {
  return arg.speaker == speaker && std::abs(arg.start - start) <= 0.25f && std::abs(arg.end - end) <= 0.25f;
}

class OfflineDiarizerManagerTest : public ::testing::Test {
 protected:
  std::unique_ptr<OfflineDiarizerManager> manager(OfflineDiarizerConfig config = {}) {
    auto made = std::make_unique<OfflineDiarizerManager>(std::move(config), stages,
                                                         OfflineModelSources{tones.runtime, downloads});
    made->initialize(tones.models());
    return made;
  }

  DiarizationResult run(OfflineDiarizerManager& diarizer, std::vector<float> audio) {
    tavrin::runtime::EventLoop loop;
    return tavrin::runtime::runToCompletion<DiarizationResult>(
        loop, [&](auto&) { return diarizer.process(std::move(audio)); });
  }

  testing::CapturedPackageLog log;
  ToneDiarizerModels tones;
  testing::FakeModelHub hub;
  foundation::DownloadUtils downloads{hub};
  tavrin::runtime::ThreadPool stages{2};
};

TEST_F(OfflineDiarizerManagerTest, RecoversTwoAndThreeSpeakersAtTheirTimes) {
  auto diarizer = manager();
  const DiarizationResult two = run(*diarizer, ToneDiarizerModels::recording({{0, 0, 12}, {1, 12, 24}}, 24));
  EXPECT_THAT(spansOf(two), ::testing::ElementsAre(IsSpan("S1", 0, 12), IsSpan("S2", 12, 24)));
  ASSERT_TRUE(two.speakerDatabase && two.timings);
  EXPECT_EQ(two.speakerDatabase->size(), 2u);

  const DiarizationResult three =
      run(*diarizer, ToneDiarizerModels::recording({{2, 0, 8}, {0, 8, 16}, {1, 16, 26}}, 26));
  // Speakers are numbered by their clusters, which follow the local speakers of
  // the first window (tone 0 before tone 2), not by the order of their turns.
  EXPECT_THAT(spansOf(three),
              ::testing::ElementsAre(IsSpan("S2", 0, 8), IsSpan("S1", 8, 16), IsSpan("S3", 16, 26)));
}

TEST_F(OfflineDiarizerManagerTest, HonoursARequestedSpeakerCount) {
  auto diarizer = manager(OfflineDiarizerConfig{}.withSpeakerCount(2));
  const DiarizationResult result =
      run(*diarizer, ToneDiarizerModels::recording({{0, 0, 8}, {1, 8, 16}, {2, 16, 24}}, 24));
  std::set<std::string> speakers;
  for (const auto& segment : result.segments) speakers.insert(segment.speakerId);
  EXPECT_EQ(speakers, (std::set<std::string>{"S1", "S2"}));
}

// Every window that holds the spoiling band gives speaker 1 a NaN embedding.
// Those windows must not hand speaker 1's speech to speaker 0: after 22 s the
// windows that embedded speaker 1 properly carry the turn.
TEST_F(OfflineDiarizerManagerTest, AWindowWithANonFiniteEmbeddingIsGivenToNoSpeaker) {
  auto diarizer = manager();
  const DiarizationResult result = run(
      *diarizer,
      ToneDiarizerModels::recording({{0, 0, 10}, {1, 10, 30}, {ToneDiarizerModels::kPoison, 21, 21.5}}, 30));
  ASSERT_FALSE(result.segments.empty());
  EXPECT_THAT(spansOf(result).back(), IsSpan("S2", 22, 30));
  for (const auto& segment : result.segments)
    if (segment.speakerId == "S1") {
      EXPECT_LE(segment.endTimeSeconds, 22.1f) << segment.startTimeSeconds;
    }
}

TEST_F(OfflineDiarizerManagerTest, StageFailuresReachTheCallerAndSegmentationsErrorWins) {
  struct Case {
    const char* name;
    int segmentationFailsAfter, embeddingFailsAfter;
    const char* message;
  };
  // The first call of each model is its warm-up.
  const Case cases[] = {
      {"segmentation", 1, -1, "segmentation model failed"},
      {"embedding", -1, 1, "embedding model failed"},
      {"both", 1, 1, "segmentation model failed"},
  };
  const std::vector<float> audio = ToneDiarizerModels::recording({{0, 0, 12}, {1, 12, 24}}, 24);
  for (const Case& c : cases) {
    tones.segmentationCalls = 0;
    tones.embeddingCalls = 0;
    tones.segmentationFailsAfter = c.segmentationFailsAfter;
    tones.embeddingFailsAfter = c.embeddingFailsAfter;
    auto diarizer = manager();
    try {
      run(*diarizer, audio);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::exception& error) {
      EXPECT_THAT(error.what(), ::testing::HasSubstr(c.message)) << c.name;
    }
  }
}

TEST_F(OfflineDiarizerManagerTest, EmptyAudioFailsWithNoSpeechDetected) {
  auto diarizer = manager();
  try {
    run(*diarizer, {});
    ADD_FAILURE() << "no error";
  } catch (const OfflineDiarizationException& error) {
    EXPECT_EQ(error.code(), OfflineDiarizationError::noSpeechDetected);
  }
  for (const auto& message : log.messages())
    EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr("Clustering")));
}

// The embedding stage holds its first embedding until segmentation has run
// every batch: segmentation must hand its windows over without waiting.
TEST_F(OfflineDiarizerManagerTest, ASlowEmbeddingStageNeverHoldsSegmentationUp) {
  std::mutex lock;
  std::condition_variable changed;
  bool segmentationDone = false;
  tones.beforeEmbedding = [&] {
    std::unique_lock guard(lock);
    if (!changed.wait_for(guard, std::chrono::seconds(30), [&] { return segmentationDone; }))
      ADD_FAILURE() << "segmentation waited for the embedding stage";
  };
  auto diarizer = manager();
  tones.segmentationFailsAfter = -1;
  std::thread watcher([&] {
    // Warm-up plus one batch of 13 windows.
    while (tones.segmentationCalls < 2) std::this_thread::yield();
    std::lock_guard guard(lock);
    segmentationDone = true;
    changed.notify_all();
  });
  const DiarizationResult result =
      run(*diarizer, ToneDiarizerModels::recording({{0, 0, 12}, {1, 12, 24}}, 24));
  watcher.join();
  EXPECT_EQ(result.segments.size(), 2u);
}

TEST_F(OfflineDiarizerManagerTest, CancellingTheCallerDoesNotStopARun) {
  auto diarizer = manager();
  tavrin::runtime::EventLoop loop;
  const DiarizationResult result = tavrin::runtime::runToCompletion<DiarizationResult>(loop, [&](auto& self) {
    self.cancel();
    return diarizer->process(ToneDiarizerModels::recording({{0, 0, 12}, {1, 12, 24}}, 24));
  });
  EXPECT_EQ(result.segments.size(), 2u);
}

TEST_F(OfflineDiarizerManagerTest, TimingsFollowTheInjectedClockBitForBit) {
  std::vector<double> readings;
  std::mutex lock;
  tavrin::runtime::ThreadPool oneThread(1);
  OfflineDiarizerManager diarizer({}, oneThread, {tones.runtime, downloads}, [&] {
    std::lock_guard guard(lock);
    readings.push_back(100.0 + 0.1 * static_cast<double>(readings.size()));
    return readings.back();
  });
  diarizer.initialize(tones.models(0.3));
  const DiarizationResult result =
      run(diarizer, ToneDiarizerModels::recording({{0, 0, 12}, {1, 12, 24}}, 24));
  ASSERT_EQ(readings.size(), 8u) << "run start, two per stage, two for clustering, run end";
  const double segmentation = readings[2] - readings[1], embedding = readings[4] - readings[3];
  const double clustering = readings[6] - readings[5], total = readings[7] - readings[0];
  const PipelineTimings& t = *result.timings;
  EXPECT_EQ(t.modelCompilationSeconds, 0.3);
  EXPECT_EQ(t.audioLoadingSeconds, 0.0);
  EXPECT_EQ(t.segmentationSeconds, segmentation);
  EXPECT_EQ(t.embeddingExtractionSeconds, embedding);
  EXPECT_EQ(t.speakerClusteringSeconds, clustering);
  EXPECT_EQ(t.postProcessingSeconds, ((total - segmentation) - embedding) - clustering);
  EXPECT_EQ(t.totalInferenceSeconds, clustering + (segmentation + embedding));
  EXPECT_EQ(t.totalProcessingSeconds,
            (clustering + (embedding + (segmentation + (0.3 + 0.0)))) + t.postProcessingSeconds);
}

TEST_F(OfflineDiarizerManagerTest, ValidationComesFirst) {
  OfflineDiarizerConfig config;
  config.embeddingBatchSize() = 0;
  auto diarizer = manager(config);
  try {
    run(*diarizer, ToneDiarizerModels::recording({{0, 0, 12}}, 12));
    ADD_FAILURE() << "no error";
  } catch (const OfflineDiarizationException& error) {
    EXPECT_EQ(error.code(), OfflineDiarizationError::invalidBatchSize);
  }
  EXPECT_EQ(tones.segmentationCalls, 0);
}

namespace fs = std::filesystem;

fs::path testFolder() {
  const fs::path folder =
      tavrin::testsupport::processSandbox() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

TEST_F(OfflineDiarizerManagerTest, ExportWritesEveryEmbeddingWithItsCluster) {
  const fs::path file = testFolder() / "embeddings.json";
  testing::writeWholeFile(file, "an older, longer content that must go away entirely");
  OfflineDiarizerConfig config;
  config.embeddingsPath() = file.string();
  auto diarizer = manager(config);
  run(*diarizer, ToneDiarizerModels::recording({{0, 0, 12}, {1, 12, 24}}, 24));
  const auto exported = tavrin::foundation::parseJson(testing::readWholeFile(file));
  ASSERT_TRUE(exported.is_array());
  ASSERT_FALSE(exported.empty());
  std::set<std::int64_t> clusters;
  for (const auto& object : exported) {
    EXPECT_EQ(object.size(), 9u);
    EXPECT_EQ(object["embedding256"].size(), 256u);
    EXPECT_EQ(object["rho128"].size(), 128u);
    clusters.insert(object["cluster"].get<std::int64_t>());
  }
  EXPECT_EQ(clusters, (std::set<std::int64_t>{0, 1}));
  EXPECT_THAT(log.messages(), ::testing::Contains("Exported " + std::to_string(exported.size()) +
                                                  " embeddings to " + file.string()));
}

TEST_F(OfflineDiarizerManagerTest, ExportFailuresEndTheRun) {
  const fs::path folder = testFolder();
  OfflineDiarizerConfig config;
  config.embeddingsPath() = (folder / "missing" / "embeddings.json").string();
  auto unwritable = manager(config);
  EXPECT_THROW(run(*unwritable, ToneDiarizerModels::recording({{0, 0, 12}}, 12)), std::system_error);
  // A NaN embedding is kept out of clustering but not out of the export.
  config.embeddingsPath() = (folder / "embeddings.json").string();
  auto poisoned = manager(config);
  EXPECT_THROW(
      run(*poisoned, ToneDiarizerModels::recording({{0, 0, 12}, {ToneDiarizerModels::kPoison, 1, 2}}, 12)),
      tavrin::foundation::JsonEncodingError);
  EXPECT_FALSE(fs::exists(folder / "embeddings.json"));
}

class OfflineModelPreparationTest : public OfflineDiarizerManagerTest {
 protected:
  void SetUp() override {
    foundation::ModelRegistry::setBaseURLOverride("http://hub.test");
    directory = testFolder();
    tones.addModelsUnder(directory);
    hub.addFile("onnx-community/pyannote-segmentation-3.0", "onnx/model.onnx", "graph");
    hub.addFile("Wespeaker/wespeaker-voxceleb-resnet34-LM", "voxceleb_resnet34_LM.onnx", "graph");
  }
  void TearDown() override { foundation::ModelRegistry::setBaseURLOverride(std::nullopt); }

  void writeParameters(const fs::path& into = {}) {
    testing::writePldaArchives((into.empty() ? directory : into) / "speaker-diarization-plda",
                               testing::pairSumPlda(10.0, ToneDiarizerModels::kPldaScale));
  }

  OfflineDiarizerManager unprepared(OfflineDiarizerConfig config = {}) {
    return {std::move(config), stages, {tones.runtime, downloads}};
  }

  fs::path directory;
};

TEST_F(OfflineModelPreparationTest, PreparesOnceAndWarmsBothStacksUp) {
  writeParameters();
  OfflineDiarizerManager diarizer = unprepared();
  diarizer.prepareModels(directory);
  ASSERT_TRUE(diarizer.models());
  EXPECT_EQ(diarizer.models()->plda->psi().size(), 128u);
  const std::vector<std::string> messages = log.messages();
  EXPECT_THAT(messages, ::testing::Contains(::testing::StartsWith("Segmentation model prewarmed in ")));
  EXPECT_THAT(messages, ::testing::Contains(::testing::StartsWith("Embedding stack prewarmed in ")));
  EXPECT_THAT(messages, ::testing::Contains("Offline diarizer models loaded from " + directory.string()));
  log.clear();
  const int loads = tones.runtime.loadCount();
  diarizer.prepareModels(directory);
  EXPECT_EQ(tones.runtime.loadCount(), loads);
  EXPECT_THAT(log.messages(),
              ::testing::ElementsAre("Offline diarizer models already prepared; skipping load"));
}

TEST_F(OfflineModelPreparationTest, AWindowNoSampleCountHoldsOnlySkipsTheWarmUps) {
  writeParameters();
  OfflineDiarizerConfig config;
  config.windowDuration() = std::numeric_limits<double>::infinity();
  OfflineDiarizerManager diarizer = unprepared(config);
  diarizer.prepareModels(directory);
  EXPECT_TRUE(diarizer.models());
  const std::vector<std::string> messages = log.messages();
  EXPECT_THAT(messages, ::testing::Contains(::testing::StartsWith("Segmentation prewarm skipped: ")));
  EXPECT_THAT(messages, ::testing::Contains(::testing::StartsWith("Embedding prewarm skipped: ")));
}

TEST_F(OfflineModelPreparationTest, ConcurrentFirstRunsShareOnePreparation) {
  const fs::path defaults = OfflineDiarizerModels::defaultModelsDirectory();
  fs::remove_all(defaults);
  tones.addModelsUnder(defaults);
  writeParameters(defaults);
  OfflineDiarizerManager diarizer = unprepared();
  const std::vector<float> audio = ToneDiarizerModels::recording({{0, 0, 12}, {1, 12, 24}}, 24);
  tavrin::runtime::ThreadPool callers(2);
  tavrin::runtime::EventLoop loop;
  const auto results = tavrin::runtime::runToCompletion<std::vector<DiarizationResult>>(loop, [&](auto&) {
    return [](tavrin::runtime::ThreadPool& pool, OfflineDiarizerManager& manager,
              std::vector<float> samples) -> tavrin::runtime::Task<std::vector<DiarizationResult>> {
      auto first = tavrin::runtime::spawn(pool, [&]() { return manager.process(samples); });
      auto second = tavrin::runtime::spawn(pool, [&]() { return manager.process(samples); });
      std::vector<DiarizationResult> both;
      both.push_back(co_await first);
      both.push_back(co_await second);
      co_return both;
    }(callers, diarizer, audio);
  });
  EXPECT_EQ(results[0].segments.size(), 2u);
  EXPECT_EQ(results[1].segments.size(), 2u);
  const std::vector<std::string> messages = log.messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) {
                            return m.starts_with("Loading offline diarization models from ");
                          }),
            1);
  fs::remove_all(defaults);
}

TEST_F(OfflineModelPreparationTest, BothLoadsFailingThrowTheSecondError) {
  OfflineDiarizerManager diarizer = unprepared();
  ::testing::internal::CaptureStderr();
  try {
    diarizer.prepareModels(directory);
    ADD_FAILURE() << "no error";
  } catch (const foundation::HuggingFaceDownloadException& error) {
    EXPECT_EQ(error.what(),
              std::string("The model hub has no repository FinDIT-Studio/dia-models (HTTP 404)"));
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(diarizer.models());
  const std::vector<std::string> messages = log.messages();
  EXPECT_THAT(messages,
              ::testing::Contains(::testing::StartsWith("Initial offline diarizer model load failed: ")));
  EXPECT_THAT(messages, ::testing::Contains("Attempting fallback download and compilation"));
  EXPECT_THAT(messages,
              ::testing::Contains(::testing::StartsWith("Fallback offline diarizer model load failed: ")));
}

}  // namespace
}  // namespace vocalframe::diarization::offline
