// The offline diarizer's stages on the real ONNX Runtime with tiny models in
// the published contracts: the whole diarizer on a sox recording with the PLDA
// arrays as NumPy archives, the embedding stage on the masked filter-bank
// frames and the segmentation stage on batches of windows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinyDiarizerModels.h"
#include "runtime/EventLoop.h"
#include "runtime/RunToCompletion.h"
#include "runtime/ThreadPool.h"
#include "speech/diarization/offline/OfflineDiarizerManager.h"
#include "speech/diarization/offline/OfflineEmbeddingExtractor.h"
#include "speech/diarization/offline/OfflineSegmentationProcessor.h"
#include "speech/diarization/offline/PLDATransform.h"
#include "speech/foundation/DownloadUtils.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/PLDAArrays.h"
#include "speech/testing/ToneRecordings.h"

namespace vocalframe::platform::testing {
namespace {

namespace fs = std::filesystem;
using namespace diarization::offline;

class OfflineDiarizerOnnxTest : public OnnxRuntimeTest {
 protected:
  std::shared_ptr<foundation::MLModel> load(const fs::path& file) {
    return std::make_shared<foundation::MLModel>(runtime->loadModel(file, {}));
  }
};

// Two speakers made by sox: a 400 Hz tone and a 2600 Hz tone taking turns over 20 s.
const std::vector<vocalframe::testing::ToneTurn> kSoxTurns{
    {0, 0.5, 4.0}, {2, 5.0, 9.0}, {0, 10.5, 14.0}, {2, 15.0, 19.5}};

// The published graphs and arrays placed where a download leaves them; nothing is fetched.
TEST_F(OfflineDiarizerOnnxTest, PublishedGraphsAndArraysFindTheSpeakersOfASoxRecordingAtTheirTimes) {
  VOCALFRAME_REQUIRE_TOOL("sox");
  const auto samples = vocalframe::testing::soxToneRecording(folder / "sox", kSoxTurns, 20);
  const fs::path models = folder / "models";
  for (const char* repository : {"pyannote-segmentation-3.0", "wespeaker-voxceleb-resnet34-LM"})
    fs::create_directories(models / repository);
  writeTinySpeakerEmbedding(models / "wespeaker-voxceleb-resnet34-LM" / "voxceleb_resnet34_LM.onnx");
  vocalframe::testing::writePldaArchives(models / "speaker-diarization-plda",
                                         vocalframe::testing::pairSumPlda());
  vocalframe::testing::FakeModelHub hub;
  foundation::DownloadUtils downloads(hub);
  tavrin::runtime::ThreadPool stages(2);
  for (const auto names : {kSherpaSegmentation, kCommunitySegmentation}) {
    SCOPED_TRACE(names.input);
    writeTinySegmentation(models / "pyannote-segmentation-3.0" / "model.onnx", names);
    OfflineDiarizerManager diarizer({}, stages, {*runtime, downloads});
    ::testing::internal::CaptureStderr();
    diarizer.prepareModels(models);
    tavrin::runtime::EventLoop loop;
    const auto result = tavrin::runtime::runToCompletion<diarization::DiarizationResult>(
        loop, [&](auto&) { return diarizer.process(samples); });
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(result.segments.size(), kSoxTurns.size());
    const char* ids[] = {"S1", "S2", "S1", "S2"};
    for (std::size_t i = 0; i < kSoxTurns.size(); ++i) {
      EXPECT_EQ(result.segments[i].speakerId, ids[i]) << i;
      EXPECT_NEAR(result.segments[i].startTimeSeconds, kSoxTurns[i].start, 0.1) << i;
      EXPECT_NEAR(result.segments[i].endTimeSeconds, kSoxTurns[i].end, 0.1) << i;
    }
  }
  EXPECT_TRUE(hub.requests().empty());
}

// The published embedding graph sees the filter-bank frames of the speaker's part of the
// window: a 400 Hz tone in the first half, a 2600 Hz tone in the second.
TEST_F(OfflineDiarizerOnnxTest, EmbeddingStageRunsThePublishedGraphOnTheMaskedFrames) {
  writeTinySpeakerEmbedding(folder / "voxceleb_resnet34_LM.onnx");
  const OfflineEmbeddingExtractor extractor(load(folder / "voxceleb_resnet34_LM.onnx"),
                                            PLDATransform(vocalframe::testing::pairSumPlda()),
                                            OfflineDiarizerConfig{});
  SegmentationOutput segmentation;
  segmentation.numChunks = 1;
  segmentation.numSpeakers = 2;
  segmentation.numFrames = 589;
  segmentation.frameDuration = 10.0 / 589;
  segmentation.chunkOffsets = {0.0};
  segmentation.speakerWeights = {std::vector<std::vector<float>>(589, {0.0f, 0.0f})};
  for (std::size_t f = 0; f < 589; ++f) segmentation.speakerWeights[0][f][f < 295 ? 0 : 1] = 1.0f;
  ::testing::internal::CaptureStderr();
  const auto embeddings = extractor.extractEmbeddings(
      vocalframe::testing::toneRecording({{0, 0, 5}, {2, 5, 10}}, 10), segmentation);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(embeddings.size(), 2u);
  EXPECT_EQ(embeddings[0].startFrame, 0);
  EXPECT_EQ(embeddings[1].startFrame, 295);
  EXPECT_EQ(embeddings[1].endFrame, 588);
  // Each embedding peaks in its own tone's bands.
  const auto peak = [](const std::vector<float>& e) {
    return std::max_element(e.begin(), e.end()) - e.begin();
  };
  EXPECT_EQ(peak(embeddings[0].embedding256), 13);
  EXPECT_EQ(peak(embeddings[1].embedding256), 48);
  EXPECT_EQ(embeddings[0].rho128.size(), 128u);
}

TEST_F(OfflineDiarizerOnnxTest, SegmentationRunsBatchesOfWindowsThroughThePublishedGraph) {
  writeTinySegmentation(folder / "model.onnx", kCommunitySegmentation);
  const auto model = load(folder / "model.onnx");
  const auto audio = vocalframe::testing::toneRecording({{0, 0, 12}, {2, 12, 25}}, 25);
  ::testing::internal::CaptureStderr();
  const SegmentationOutput output = OfflineSegmentationProcessor().process(
      foundation::ArrayAudioSampleSource(audio), *model, OfflineDiarizerConfig{});
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(output.numChunks, 13);
  EXPECT_EQ(output.numFrames, 589);
  EXPECT_DOUBLE_EQ(output.frameDuration, 10.0 / 589);
  EXPECT_EQ(output.chunkOffsets.back(), 24.0);
  ASSERT_EQ(output.logProbs[12][300].size(), 7u);
  double total = 0;
  for (float value : output.logProbs[3][500]) total += std::exp(value);
  EXPECT_NEAR(total, 1.0, 1e-5);
  // Window 0 (0 to 10 s) hears local speaker 0 about 5 s in; window 8 (16 to 26 s) local speaker 1.
  EXPECT_GT(output.speakerWeights[0][300][0], 0.99f);
  EXPECT_GT(output.speakerWeights[8][300][1], 0.99f);
}

}  // namespace
}  // namespace vocalframe::platform::testing
