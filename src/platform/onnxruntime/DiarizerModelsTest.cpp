// The chunked diarizer's two model contracts on the real runtime, with tiny
// graphs: shapes, outputs whose length only the call knows, zero padding and
// repetition of short audio.

#include <gtest/gtest.h>

#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinyDiarizerModels.h"
#include "speech/diarization/DiarizerModels.h"
#include "speech/diarization/EmbeddingExtractor.h"
#include "speech/diarization/SegmentationProcessor.h"
#include "speech/testing/SpeechLogCapture.h"

namespace vocalframe::platform::testing {
namespace {

class DiarizerModelsTest : public OnnxRuntimeTest {
 protected:
  vocalframe::testing::SpeechLogCapture log;
};

TEST_F(DiarizerModelsTest, SegmentationGivesAsManyFramesAsTheModelReturnsAndPadsShortChunks) {
  writeTinySegmentation(folder / "segmentation.onnx");
  writeTinySpeakerEmbedding(folder / "embedding.onnx");
  const auto models =
      diarization::DiarizerModels::load(folder / "segmentation.onnx", folder / "embedding.onnx", *runtime);
  diarization::SegmentationProcessor processor;

  std::vector<float> halves(160000, 0.5f);
  std::fill(halves.begin() + 80000, halves.end(), -0.5f);
  const auto [activity, raw] = processor.getSegments(halves, *models.segmentationModel, 160000);
  EXPECT_EQ(raw.shape(), (std::vector<int64_t>{1, 500, 7}));
  ASSERT_EQ(activity[0].size(), 500u);
  EXPECT_EQ(activity[0][0], (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(activity[0][499], (std::vector<float>{0, 1, 0}));

  // 100000 samples: frame 312 is half audio (mean 0.25), the rest zeros.
  const auto shortChunk =
      processor.getSegments(std::vector<float>(100000, 0.5f), *models.segmentationModel, 160000);
  EXPECT_EQ(shortChunk.first[0][312], (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(shortChunk.first[0][313], (std::vector<float>{0, 0, 0}));
}

TEST_F(DiarizerModelsTest, EmbeddingsSeeShortAudioAndItsMaskRepeated) {
  writeTinySpeakerEmbedding(folder / "embedding.onnx");
  diarization::EmbeddingExtractor extractor(
      std::make_shared<foundation::MLModel>(runtime->loadModel(folder / "embedding.onnx", {})));
  std::vector<float> audio(100000, 0.0f);
  std::fill_n(audio.begin(), 60000, 1.0f);
  std::vector<float> mask(500, 0.0f);
  std::fill_n(mask.begin(), 313, 1.0f);
  const auto embeddings = extractor.getEmbeddings(audio, {mask}, 1);
  ASSERT_EQ(embeddings.size(), 1u);
  ASSERT_EQ(embeddings[0].size(), 256u);
  // The audio and its first 60000 samples again: 120000 ones in 160000.
  EXPECT_FLOAT_EQ(embeddings[0][1], 0.75f);
  // 313 mask frames cover the audio, then their first 187 again: all 500 set.
  EXPECT_FLOAT_EQ(embeddings[0][0], 500.0f);
  EXPECT_EQ(embeddings[0][2], 0.0f);
}

}  // namespace
}  // namespace vocalframe::platform::testing
