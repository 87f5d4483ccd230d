// The offline diarizer's stages on the real ONNX Runtime with tiny models in
// its formats: the shapes the embedding and segmentation stages discover from
// real model descriptions.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinyOfflineDiarizerModels.h"
#include "speech/diarization/offline/OfflineEmbeddingExtractor.h"
#include "speech/diarization/offline/OfflineSegmentationProcessor.h"
#include "speech/diarization/offline/PLDATransform.h"
#include "speech/testing/PLDAArrays.h"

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

TEST_F(OfflineDiarizerOnnxTest, EmbeddingStageReadsTheRealDescriptions) {
  writeOfflineFbank(folder / "FBank.onnx");
  writeOfflineEmbedding(folder / "Embedding.onnx");
  const OfflineEmbeddingExtractor extractor(load(folder / "FBank.onnx"), load(folder / "Embedding.onnx"),
                                            PLDATransform(vocalframe::testing::pairSumPlda()),
                                            OfflineDiarizerConfig{});
  EXPECT_EQ(extractor.audioSampleCount(), 160000);
  EXPECT_THAT(extractor.fbankInputShape(), ::testing::ElementsAre(1, 1, 160000));
  EXPECT_EQ(extractor.weightFrameCount(), 589);
  EXPECT_THAT(extractor.weightInputShape(), ::testing::ElementsAre(1, 589));

  // One window, one local speaker active in the second half of its 589 frames.
  SegmentationOutput segmentation;
  segmentation.numChunks = segmentation.numSpeakers = 1;
  segmentation.numFrames = 589;
  segmentation.frameDuration = 10.0 / 589;
  segmentation.chunkOffsets = {0.0};
  segmentation.speakerWeights = {std::vector<std::vector<float>>(589, {0.0f})};
  for (std::size_t f = 295; f < 589; ++f) segmentation.speakerWeights[0][f][0] = 1.0f;
  ::testing::internal::CaptureStderr();
  const auto embeddings = extractor.extractEmbeddings(std::vector<float>(160000, 0.1f), segmentation);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(embeddings.size(), 1u);
  EXPECT_EQ(embeddings[0].startFrame, 295);
  EXPECT_EQ(embeddings[0].endFrame, 588);
  for (std::size_t j = 0; j < 256; ++j) {
    double expected = 0;
    for (std::size_t f = 295; f < 589; ++f) expected += kOfflineEmbeddingWeights[f * 256 + j];
    EXPECT_NEAR(embeddings[0].embedding256[j], expected, 1e-3) << j;
  }
  EXPECT_EQ(embeddings[0].rho128.size(), 128u);
}

TEST_F(OfflineDiarizerOnnxTest, SegmentationRunsBatchesOfWindowsThroughTheRuntime) {
  writeOfflineSegmentation(folder / "Segmentation.onnx");
  const auto model = load(folder / "Segmentation.onnx");
  std::vector<float> audio(25 * 16000);
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>((i % 97) / 97.0 - 0.5);
  ::testing::internal::CaptureStderr();
  const SegmentationOutput output = OfflineSegmentationProcessor().process(
      foundation::ArrayAudioSampleSource(audio), *model, OfflineDiarizerConfig{});
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(output.numChunks, 13);
  EXPECT_EQ(output.numFrames, 1000);
  EXPECT_DOUBLE_EQ(output.frameDuration, 0.01);
  EXPECT_EQ(output.chunkOffsets.back(), 24.0);
  ASSERT_EQ(output.logProbs[12][999].size(), 7u);
  double total = 0;
  for (float value : output.logProbs[3][500]) total += std::exp(value);
  EXPECT_NEAR(total, 1.0, 1e-5);
}

}  // namespace
}  // namespace vocalframe::platform::testing
