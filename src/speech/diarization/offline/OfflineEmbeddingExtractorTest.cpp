#include "speech/diarization/offline/OfflineEmbeddingExtractor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "speech/testing/CapturedPackageLog.h"
#include "speech/testing/PLDAArrays.h"

namespace vocalframe::diarization::offline {
namespace {

using foundation::TensorDescription;
using foundation::TensorElementType;
using ::testing::ElementsAre;
constexpr auto f32 = TensorElementType::float32;

// Fake models in the published contracts: the embedding is [the number of
// filter-bank frames given, 1, 0, ...]; the PLDA arrays add pairs of values.
class ExtractorModels {
 public:
  ExtractorModels() {
    runtime.addModel("embedding.onnx",
                     {{{"feats", f32, {1, -1, 80}}}, {{"embs", f32, {1, 256}}}, [this](auto in, auto out) {
                        auto* e = static_cast<float*>(out[0].data);
                        std::fill(e, e + 256, 0.0f);
                        e[0] = static_cast<float>(in[0].shape[1]);
                        e[1] = 1;
                        framesSeen.push_back(in[0].shape[1]);
                      }});
  }

  OfflineEmbeddingExtractor extractor(OfflineDiarizerConfig config = smallConfig()) {
    const auto load = [&](const char* file) {
      return std::make_shared<foundation::MLModel>(runtime.loadModel(file, {}));
    };
    return OfflineEmbeddingExtractor(load("embedding.onnx"), PLDATransform(testing::pairSumPlda()),
                                     std::move(config));
  }

  static OfflineDiarizerConfig smallConfig() {
    OfflineDiarizerConfig config;
    config.sampleRate() = 100;  // ten-second windows of 1000 samples: 4 filter-bank frames
    return config;
  }

  foundation::FakeModelRuntime runtime;
  std::vector<std::int64_t> framesSeen;
};

TEST(OfflineEmbeddingExtractorTest, TheBatchLimitFollowsTheConfiguration) {
  ExtractorModels models;
  OfflineDiarizerConfig config = ExtractorModels::smallConfig();
  config.embeddingBatchSize() = 64;
  EXPECT_EQ(models.extractor(config).modelBatchLimit(), 32);
  config.embeddingBatchSize() = 0;
  EXPECT_EQ(models.extractor(config).modelBatchLimit(), 1);
}

TEST(OfflineEmbeddingExtractorTest, AGraphOfAnotherContractIsRefused) {
  struct Case {
    std::vector<TensorDescription> inputs, outputs;
    std::string message;
  };
  const TensorDescription feats{"feats", f32, {1, -1, 80}}, embs{"embs", f32, {1, 256}};
  const Case cases[] = {
      {{{"fbank_features", f32, {1, -1, 80}}, {"weights", f32, {1, 589}}},
       {embs},
       "The embedding model has no input \"feats\" (it has: fbank_features, weights)"},
      {{{"feats", f32, {1, -1, 64}}},
       {embs},
       "The embedding model: \"feats\" has 64 filter-bank bands, not 80"},
      {{feats},
       {{"embedding", f32, {1, 256}}},
       "The embedding model has no output \"embs\" (it has: embedding)"},
      {{feats},
       {{"embs", TensorElementType::int64, {1, 256}}},
       "The embedding model: \"embs\" is int64 of rank 2, not float32 of rank 2"},
      {{feats}, {{"embs", f32, {1, 512}}}, "The embedding model: \"embs\" has 512 embedding values, not 256"},
      {{feats}, {embs}, ""},
  };
  testing::CapturedPackageLog log;
  for (const Case& c : cases) {
    foundation::FakeModelRuntime runtime;
    runtime.addModel("e.onnx", {c.inputs, c.outputs, [](auto, auto) {}});
    const auto make = [&] {
      return OfflineEmbeddingExtractor(std::make_shared<foundation::MLModel>(runtime.loadModel("e.onnx", {})),
                                       PLDATransform(testing::pairSumPlda()), ExtractorModels::smallConfig());
    };
    ::testing::internal::CaptureStderr();
    if (c.message.empty()) {
      EXPECT_NO_THROW(make());
    } else {
      try {
        make();
        ADD_FAILURE() << c.message;
      } catch (const OfflineDiarizationException& error) {
        EXPECT_EQ(error.code(), OfflineDiarizationError::processingFailed);
        EXPECT_EQ(error.what(), "Processing failed: " + c.message);
      }
    }
    ::testing::internal::GetCapturedStderr();
  }
}

TEST(OfflineEmbeddingExtractorTest, OneEmbeddingPerUsableLocalSpeaker) {
  testing::CapturedPackageLog log;
  ExtractorModels models;
  const OfflineEmbeddingExtractor extractor = models.extractor();
  // Four 2.5 s frames. Speaker 0 speaks in frames 0 to 2, alone only in frame
  // 0; speaker 1 never; speaker 2 only while speaker 0 speaks, so its
  // overlap-free mask is empty and its whole weights are used instead.
  SegmentationOutput segmentation;
  segmentation.numChunks = 2;
  segmentation.numFrames = 4;
  segmentation.numSpeakers = 3;
  segmentation.frameDuration = 2.5;
  segmentation.chunkOffsets = {0.0, 30.0};  // the second window lies past the audio
  const std::vector<std::vector<float>> frames{{1, 0, 0}, {1, 0, 0.5f}, {1, 0, 0.5f}, {0, 0, 0}};
  segmentation.speakerWeights = {frames, frames};
  ::testing::internal::CaptureStderr();
  const std::vector<TimedEmbedding> embeddings =
      extractor.extractEmbeddings(std::vector<float>(1500, 1.0f), segmentation);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(embeddings.size(), 2u);
  EXPECT_EQ(embeddings[0].speakerIndex, 0);
  EXPECT_EQ(embeddings[0].startFrame, 0);
  EXPECT_EQ(embeddings[0].endFrame, 0);
  EXPECT_EQ(embeddings[0].startTime, 0.0);
  EXPECT_EQ(embeddings[0].endTime, 2.5);
  EXPECT_THAT(embeddings[0].frameWeights, ElementsAre(1, 0, 0, 0));
  // The window's 4 filter-bank frames lie under mask frames 0, 1, 2 and 2: one is speaker 0's alone.
  EXPECT_EQ(embeddings[0].embedding256[0], 1.0f);
  EXPECT_EQ(embeddings[0].rho128.size(), 128u);
  EXPECT_EQ(embeddings[1].speakerIndex, 2);
  EXPECT_THAT(embeddings[1].frameWeights, ElementsAre(0, 0.5f, 0.5f, 0));
  EXPECT_EQ(embeddings[1].embedding256[0], 3.0f);
  // The run's warm-up embeds the whole silent window first.
  EXPECT_THAT(models.framesSeen, ElementsAre(4, 1, 3));
  EXPECT_THAT(log.messages(),
              ::testing::Contains(
                  "Embedding masks generated: 2 (meanActiveFrames=1.00, fallbackMasks=1, emptyMasks=1)"));
}

TEST(OfflineEmbeddingExtractorTest, AnEmptyStreamGivesNoEmbeddings) {
  testing::CapturedPackageLog log;
  ExtractorModels models;
  const OfflineEmbeddingExtractor extractor = models.extractor();
  EXPECT_TRUE(extractor.extractEmbeddings(std::vector<float>(100, 0.0f), SegmentationOutput{}).empty());
  const std::vector<std::string> messages = log.messages();
  EXPECT_THAT(messages, ::testing::Contains("Embedding extractor produced no valid speaker masks"));
  EXPECT_THAT(messages, ::testing::Not(::testing::Contains(::testing::StartsWith("Embedding timings"))));
}

}  // namespace
}  // namespace vocalframe::diarization::offline
