#include "speech/diarization/sortformer/SortformerDiarizer.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "speech/diarization/sortformer/SortformerError.h"
#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/ModelRegistry.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/FakeSortformerModel.h"
#include "speech/testing/SortformerTurns.h"
#include "speech/testing/SpeechLogCapture.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::diarization {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using testing::FakeSortformerModel;
using testing::toneRecording;
using testing::ToneTurn;

constexpr float kFrame = 0.08f;

struct Expected {
  int speaker;
  double start, end;
};

void expectSegments(const SortformerTimeline& timeline, const std::vector<Expected>& expected) {
  std::vector<SortformerSegment> all;
  for (const auto& list : timeline.segments) all.insert(all.end(), list.begin(), list.end());
  ASSERT_EQ(all.size(), expected.size());
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.startFrame < b.startFrame; });
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].speakerIndex, expected[i].speaker) << i;
    EXPECT_NEAR(all[i].startTime(), expected[i].start, kFrame) << i;
    EXPECT_NEAR(all[i].endTime(), expected[i].end, kFrame) << i;
  }
}

class SortformerDiarizerTest : public ::testing::Test {
 protected:
  void SetUp() override { diarizer.initialize(FakeSortformerModel::kFile, fake.runtime); }

  testing::SpeechLogCapture log;
  FakeSortformerModel fake;
  SortformerDiarizer diarizer;
};

// The published graph concatenates the arrays it is given: on its free axes it gets exactly
// the valid frames, an empty cache and FIFO at the start.
TEST(SortformerModels, FreeAxesGetExactlyTheValidFramesAndHalfEmbeddingsAreWidened) {
  testing::SpeechLogCapture log;
  for (bool half : {false, true}) {
    FakeSortformerModel fake({}, half);
    auto models = SortformerModels::load({}, FakeSortformerModel::kFile, fake.runtime);
    EXPECT_FALSE(models.chunkArray || models.spkcacheArray || models.fifoArray);
    const auto chunk = toneRecording({{1, 0, 1.1}}, 1.1);
    eou::NeMoMelSpectrogram mel;
    const auto features = mel.computeFlat(std::span<const float>(chunk).first(16640)).features;
    const auto output =
        models.runMainModel(std::span<const float>(features).first(104 * 128), 104, {}, 0, {}, 0);
    EXPECT_EQ(output.chunkLength, 13);
    EXPECT_EQ(output.chunkEmbeddings.size(), 13u * 512);
    EXPECT_EQ(output.chunkEmbeddings[1], 1.0f);  // speaker 1 on in the first frame
    EXPECT_EQ(output.predictions.size(), 13u * 4);
    EXPECT_FLOAT_EQ(output.predictions[1], 0.9f);
    EXPECT_THAT(fake.chunkRows, ElementsAre(104));
    EXPECT_THAT(fake.spkcacheRows, ElementsAre(0));
    EXPECT_THAT(fake.fifoRows, ElementsAre(0));

    // Three FIFO frames with speaker 2: the chunk's predictions follow them at row 3.
    std::vector<float> fifo(3 * 512, 0.0f);
    for (std::size_t f = 0; f < 3; ++f) fifo[f * 512 + 2] = 1.0f;
    const auto queued =
        models.runMainModel(std::span<const float>(features).first(104 * 128), 104, {}, 0, fifo, 3);
    EXPECT_THAT(fake.fifoRows, ElementsAre(0, 3));
    ASSERT_EQ(queued.predictions.size(), 16u * 4);
    EXPECT_FLOAT_EQ(queued.predictions[2], 0.9f);
    EXPECT_FLOAT_EQ(queued.predictions[3 * 4 + 1], 0.9f);
  }
}

TEST(SortformerModels, TheRepositoryGivesThePublicExportForEveryPreset) {
  testing::SpeechLogCapture log;
  foundation::ModelRegistry::setBaseURLOverride("http://hub.test");
  const auto models = tavrin::testsupport::processSandbox() / "sortformer-models";
  FakeSortformerModel fake(SortformerConfig::nvidiaLowLatency());
  fake.alsoAt(models / "sortformer" / FakeSortformerModel::kFile);
  testing::FakeModelHub hub;
  hub.addFile("altunenes/parakeet-rs", FakeSortformerModel::kFile, "graph");
  hub.addFile("altunenes/parakeet-rs", "encoder-model.onnx", "another model of the repository");
  foundation::DownloadUtils downloads{hub, [](auto) {}};
  const auto loaded = SortformerModels::downloadAndLoad(SortformerConfig::nvidiaLowLatency(),
                                                        {fake.runtime, downloads}, models);
  EXPECT_FALSE(loaded.fifoArray.has_value());  // the published graph leaves the FIFO's length free
  EXPECT_TRUE(std::filesystem::exists(models / "sortformer" / FakeSortformerModel::kFile));
  EXPECT_FALSE(std::filesystem::exists(models / "sortformer" / "encoder-model.onnx"));

  SortformerConfig unsupported;
  unsupported.fifoLen = 41;
  try {
    SortformerModels::downloadAndLoad(unsupported, {fake.runtime, downloads}, models);
    ADD_FAILURE() << "loaded an unsupported configuration";
  } catch (const SortformerException& error) {
    EXPECT_STREQ(error.what(), "Failed to load Sortformer model: Unsupported Sortformer configuration");
  }
  foundation::ModelRegistry::setBaseURLOverride(std::nullopt);
}

TEST_F(SortformerDiarizerTest, NothingRunsWithoutModels) {
  SortformerDiarizer idle;
  try {
    idle.processSamples(std::vector<float>(20000));
    FAIL() << "processed without models";
  } catch (const SortformerException& error) {
    EXPECT_STREQ(error.what(), "Sortformer diarizer not initialized. Call initialize() first.");
  }
  diarizer.cleanup();
  EXPECT_FALSE(diarizer.isAvailable());
  EXPECT_THROW(diarizer.process(), SortformerException);
}

TEST_F(SortformerDiarizerTest, ChunksFollowTheAudioAsItArrives) {
  EXPECT_FALSE(diarizer.processSamples(std::vector<float>(16879)).has_value());
  const auto first = diarizer.processSamples(std::vector<float>(1));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->startFrame, 0);
  EXPECT_EQ(first->frameCount, 6);
  EXPECT_EQ(first->tentativeFrameCount, 7);
  EXPECT_EQ(fake.chunkLengths.back(), 104);
  EXPECT_FALSE(diarizer.processSamples(std::vector<float>(7439)).has_value());
  const auto second = diarizer.processSamples(std::vector<float>(1));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->startFrame, 6);
  EXPECT_EQ(fake.chunkLengths.back(), 112);
  // Ten chunks' worth at once: one result with their 60 confirmed frames.
  const auto ten = diarizer.processSamples(std::vector<float>(10 * 7680));
  ASSERT_TRUE(ten.has_value());
  EXPECT_EQ(ten->frameCount, 60);
  EXPECT_EQ(ten->tentativeFrameCount, 7);
  EXPECT_EQ(diarizer.numFramesProcessed(), 72);
  EXPECT_EQ(diarizer.timeline()->numFrames, 72);

  diarizer.reset();
  EXPECT_EQ(diarizer.timeline()->numFrames, 0);
  const auto afterReset = diarizer.processSamples(std::vector<float>(16880));
  ASSERT_TRUE(afterReset.has_value());
  EXPECT_EQ(afterReset->startFrame, 72);
  EXPECT_EQ(fake.chunkLengths.back(), 104);  // no left context again
}

TEST_F(SortformerDiarizerTest, StreamedTonesBecomeSegmentsAcrossCalls) {
  const std::vector<ToneTurn> turns{{0, 0.4, 2.0}, {1, 2.5, 4.5}, {2, 5.0, 6.0}, {0, 6.5, 8.0}};
  const auto audio = toneRecording(turns, 10);
  for (std::size_t at = 0; at < audio.size(); at += 3000) {
    diarizer.processSamples(
        std::span<const float>(audio).subspan(at, std::min<std::size_t>(3000, audio.size() - at)));
  }
  auto timeline = diarizer.timeline();
  timeline->finalize();
  expectSegments(*timeline, {{0, 0.4, 2.0}, {1, 2.5, 4.5}, {2, 5.0, 6.0}, {0, 6.5, 8.0}});
  // Every call sent the cache and FIFO at their valid lengths, which grew from nothing.
  EXPECT_EQ(fake.spkcacheRows,
            std::vector<int64_t>(fake.spkcacheLengths.begin(), fake.spkcacheLengths.end()));
  EXPECT_EQ(fake.fifoRows, std::vector<int64_t>(fake.fifoLengths.begin(), fake.fifoLengths.end()));
  EXPECT_EQ(fake.fifoRows.front(), 0);
  EXPECT_GT(*std::max_element(fake.spkcacheRows.begin(), fake.spkcacheRows.end()), 0);
}

// Without right context the stream used to cut chunks from part of a core
// (frames then counted twice), and the segment open at the end never closed.
TEST(SortformerDiarizerWithoutRightContext, StreamsWholeCoresAndClosesTheLastSegmentAtFinalize) {
  testing::SpeechLogCapture log;
  SortformerConfig config;
  config.chunkRightContext = 0;
  FakeSortformerModel fake(config);
  SortformerDiarizer diarizer(config);
  diarizer.initialize(FakeSortformerModel::kFile, fake.runtime);
  const auto audio = toneRecording({{0, 0.4, 2.0}, {1, 2.5, 4.0}}, 4);
  const auto timeline = testing::diarizeInPieces(diarizer, audio, 3000);
  // 400 mel frames: eight whole cores of 48, the first without left context.
  EXPECT_EQ(diarizer.numFramesProcessed(), 48);
  EXPECT_EQ(timeline->numFrames, 48);
  ASSERT_EQ(fake.chunkLengths.size(), 8u);
  EXPECT_EQ(fake.chunkLengths[0], 48);
  EXPECT_THAT(std::vector<int>(fake.chunkLengths.begin() + 1, fake.chunkLengths.end()), Each(56));
  expectSegments(*timeline, {{0, 0.4, 2.0}, {1, 2.5, 3.84}});
}

TEST_F(SortformerDiarizerTest, AFailedChunkKeepsTheChunksBeforeItAndRunsAgainNextTime) {
  const auto audio = toneRecording({{0, 0.5, 1.5}, {1, 2.0, 3.5}}, 5);
  fake.failOnCall = 4;
  EXPECT_THROW(diarizer.processSamples(audio), foundation::ModelRuntimeException);
  // Three chunks succeeded: their 18 frames are recorded.
  EXPECT_EQ(diarizer.numFramesProcessed(), 18);
  EXPECT_EQ(diarizer.timeline()->numFrames, 18);
  const auto retried = diarizer.process();
  ASSERT_TRUE(retried.has_value());
  EXPECT_EQ(retried->startFrame, 18);
  auto timeline = diarizer.timeline();
  timeline->finalize();
  expectSegments(*timeline, {{0, 0.5, 1.5}, {1, 2.0, 3.5}});

  // A chunk that fails stays at the head: every call reports it until it runs.
  const int frames = diarizer.numFramesProcessed();
  fake.failOnCall = fake.calls + 1;
  EXPECT_THROW(diarizer.processSamples(std::vector<float>(7680)), foundation::ModelRuntimeException);
  fake.failOnCall = fake.calls + 1;
  EXPECT_THROW(diarizer.process(), foundation::ModelRuntimeException);
  EXPECT_EQ(diarizer.numFramesProcessed(), frames);
  fake.failOnCall.reset();
  const auto recovered = diarizer.process();
  ASSERT_TRUE(recovered.has_value());
  EXPECT_EQ(recovered->startFrame, frames);
}

TEST_F(SortformerDiarizerTest, WholeRecordingsAreDiarizedToTheirEnd) {
  const std::vector<ToneTurn> turns{{0, 0.5, 3.0}, {1, 3.5, 7.0}, {2, 9.6, 10.0}};
  const auto audio = toneRecording(turns, 10);
  std::vector<std::array<int64_t, 3>> reports;
  const auto timeline = diarizer.processComplete(audio, [&](int64_t done, int64_t total, int chunks) {
    reports.push_back({done, total, chunks});
  });
  // 19 full chunks, then the last 88 mel frames as one more.
  ASSERT_EQ(reports.size(), 20u);
  EXPECT_EQ(reports[0], (std::array<int64_t, 3>{7680, 160000, 1}));
  EXPECT_EQ(reports[18], (std::array<int64_t, 3>{145920, 160000, 19}));
  EXPECT_EQ(reports[19], (std::array<int64_t, 3>{160000, 160000, 20}));
  EXPECT_EQ(timeline->numFrames, 125);
  EXPECT_EQ(diarizer.numFramesProcessed(), 125);
  expectSegments(*timeline, {{0, 0.5, 3.0}, {1, 3.5, 7.0}, {2, 9.6, 10.0}});
  EXPECT_EQ(diarizer.timeline(), timeline);

  // A second call starts afresh (and resets the timeline handed out before).
  const auto firstPredictions = timeline->framePredictions;
  EXPECT_EQ(diarizer.processComplete(audio)->framePredictions, firstPredictions);
  EXPECT_EQ(timeline->numFrames, 0);

  // In debug mode the call reports its chunks and frames on standard output.
  SortformerConfig debug;
  debug.debugMode = true;
  SortformerDiarizer verbose(debug);
  verbose.initialize(FakeSortformerModel::kFile, fake.runtime);
  ::testing::internal::CaptureStdout();
  verbose.processComplete(audio);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[DEBUG] Phase 2 complete: diarizerChunks=20, totalProbs=500, totalFrames=125\n");

  // A recording shorter than one chunk is diarized as well.
  const auto shortOne = diarizer.processComplete(toneRecording({{3, 0.1, 0.5}}, 0.6));
  EXPECT_EQ(shortOne->numFrames, 8);
  expectSegments(*shortOne, {{3, 0.1, 0.5}});
  EXPECT_EQ(diarizer.processComplete(std::vector<float>(100))->numFrames, 0);
}

}  // namespace
}  // namespace vocalframe::diarization
