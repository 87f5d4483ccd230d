#include "speech/diarization/offline/OfflineEmbeddingExtractor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "speech/testing/CapturedPackageLog.h"
#include "speech/testing/PLDAArrays.h"

namespace vocalframe::diarization::offline {
namespace {

using foundation::TensorDescription;
using foundation::TensorElementType;
using ::testing::ElementsAre;
using Shape = std::vector<std::int64_t>;
constexpr auto f32 = TensorElementType::float32;

// Fake models: the filter bank reports the window's sample sum; the embedding
// is [mask sum, sample sum, first active mask position, 0, ...]; the PLDA
// arrays add pairs of values.
class ExtractorModels {
 public:
  explicit ExtractorModels(Shape audio = {1, 1, 1000}, Shape weights = {1, 8}) {
    runtime.addModel("fbank.onnx",
                     {{{"audio", f32, audio}}, {{"fbank_features", f32, {1, 1}}}, [](auto in, auto out) {
                        const auto* samples = static_cast<const float*>(in[0].data);
                        float sum = 0;
                        for (std::int64_t i = 0; i < in[0].shape.back(); ++i) sum += samples[i];
                        static_cast<float*>(out[0].data)[0] = sum;
                      }});
    runtime.addModel("embedding.onnx",
                     {{{"fbank_features", f32, {1, 1}}, {"weights", f32, weights}},
                      {{"embedding", f32, {1, 256}}},
                      [this](auto in, auto out) {
                        const auto* mask = static_cast<const float*>(in[1].data);
                        const std::int64_t count = in[1].shape.back();
                        auto* e = static_cast<float*>(out[0].data);
                        std::fill(e, e + 256, 0.0f);
                        e[0] = std::accumulate(mask, mask + count, 0.0f);
                        e[1] = static_cast<const float*>(in[0].data)[0];
                        e[2] = static_cast<float>(
                            std::find_if(mask, mask + count, [](float w) { return w > 0.001f; }) - mask);
                        masks.emplace_back(mask, mask + count);
                      }});
  }

  OfflineEmbeddingExtractor extractor(OfflineDiarizerConfig config = smallConfig()) {
    const auto load = [&](const char* file) {
      return std::make_shared<foundation::MLModel>(runtime.loadModel(file, {}));
    };
    return OfflineEmbeddingExtractor(load("fbank.onnx"), load("embedding.onnx"),
                                     PLDATransform(testing::pairSumPlda()), std::move(config));
  }

  static OfflineDiarizerConfig smallConfig() {
    OfflineDiarizerConfig config;
    config.sampleRate() = 100;  // ten-second windows of 1000 samples
    return config;
  }

  foundation::FakeModelRuntime runtime;
  std::vector<std::vector<float>> masks;
};

TEST(MultiArrayConstraintTest, ShapeRules) {
  struct Case {
    MultiArrayConstraint constraint;
    std::int64_t fallback;
    Shape defaults;
    std::int64_t inner;
    std::size_t rank;
    Shape resolved;
  };
  const Case cases[] = {
      {{{1, 1, 160000}, {}, {}}, 5, {1, 1, 5}, 160000, 3, {1, 1, 160000}},
      {{{1, 160000, 0}, {}, {}}, 5, {1, 1, 7}, 160000, 3, {1, 160000, 7}},
      {{{0, 0}, {}, {}}, 589, {1, 589}, 589, 2, {1, 589}},
      {{{}, {}, {}}, 589, {1, 589}, 589, 0, {1, 589}},
      {{{}, {{2, 0, 300}}, {}}, 9, {1, 1, 9}, 9, 3, {2, 1, 300}},
      {{{}, {}, {{1, 4}, {0, 800}}}, 9, {1, 9}, 9, 2, {1, 9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.constraint.preferredInnerDimension(c.fallback), c.inner);
    EXPECT_EQ(c.constraint.declaredRank(), c.rank);
    EXPECT_EQ(c.constraint.resolvedShape(c.defaults), c.resolved);
  }
}

TEST(OfflineEmbeddingExtractorTest, ArraysFollowWhatTheModelsDeclare) {
  struct Case {
    Shape audio, weights;
    std::int64_t samples;
    Shape fbankShape;
    std::int64_t frames;
    Shape weightShape;
  };
  const Case cases[] = {
      {{1, 1, 1000}, {1, 589}, 1000, {1, 1, 1000}, 589, {1, 589}},
      {{1, 1500}, {1, 8}, 1000, {1, 1500}, 8, {1, 8}},
      {{1, 500}, {-1, -1}, 500, {1, 500}, 589, {1, 589}},
      // An open last dimension takes the one before it, here 1.
      {{1, 1000, -1}, {1, -1}, 1000, {1, 1000, 1000}, 1, {1, 1}},
  };
  for (const Case& c : cases) {
    ExtractorModels models(c.audio, c.weights);
    const OfflineEmbeddingExtractor extractor = models.extractor();
    EXPECT_EQ(extractor.audioSampleCount(), c.samples);
    EXPECT_EQ(extractor.fbankInputShape(), c.fbankShape);
    EXPECT_EQ(extractor.weightFrameCount(), c.frames);
    EXPECT_EQ(extractor.weightInputShape(), c.weightShape);
  }
  ExtractorModels models;
  OfflineDiarizerConfig config = ExtractorModels::smallConfig();
  config.embeddingBatchSize() = 64;
  EXPECT_EQ(models.extractor(config).modelBatchLimit(), 32);
  config.embeddingBatchSize() = 0;
  EXPECT_EQ(models.extractor(config).modelBatchLimit(), 1);
}

TEST(OfflineEmbeddingExtractorTest, ModelsWithoutTheNeededFeaturesAreRefused) {
  struct Case {
    std::vector<TensorDescription> fbankInputs, fbankOutputs, embeddingInputs, embeddingOutputs;
    std::string message;
  };
  const TensorDescription audio{"audio", f32, {1, 1, 1000}}, fbank{"fbank_features", f32, {1, 1}},
      weights{"weights", f32, {1, 8}}, embedding{"embedding", TensorElementType::int64, {1}};
  const Case cases[] = {
      {{},
       {fbank},
       {fbank, weights},
       {embedding},
       "FBANK model is missing `audio` multiarray input; required for offline pipeline"},
      {{audio}, {}, {fbank, weights}, {embedding}, "FBANK model missing `fbank_features` multiarray output"},
      {{audio}, {fbank}, {weights}, {embedding}, "Embedding model missing `fbank_features` multiarray input"},
      {{audio}, {fbank}, {fbank}, {}, "Embedding model missing `weights` multiarray input"},
      {{audio}, {fbank}, {fbank, weights}, {}, "Embedding model missing `embedding` multiarray output"},
      {{audio}, {fbank}, {fbank, weights}, {embedding}, ""},
  };
  testing::CapturedPackageLog log;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    foundation::FakeModelRuntime runtime;
    runtime.addModel("f.onnx", {c.fbankInputs, c.fbankOutputs, [](auto, auto) {}});
    runtime.addModel("e.onnx", {c.embeddingInputs, c.embeddingOutputs, [](auto, auto) {}});
    const auto make = [&] {
      return OfflineEmbeddingExtractor(std::make_shared<foundation::MLModel>(runtime.loadModel("f.onnx", {})),
                                       std::make_shared<foundation::MLModel>(runtime.loadModel("e.onnx", {})),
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

TEST(OfflineEmbeddingExtractorTest, MasksAreResampledLinearly) {
  const auto resampled = OfflineEmbeddingExtractor::resampleMask({1, 2, 4}, 6);
  EXPECT_THAT(resampled,
              ::testing::Pointwise(::testing::FloatEq(), std::vector<float>{1, 1.25f, 1.75f, 2.5f, 3.5f, 4}));
  EXPECT_THAT(OfflineEmbeddingExtractor::resampleMask({0.7f}, 589), ::testing::Each(0.7f));
  EXPECT_THAT(OfflineEmbeddingExtractor::resampleMask({1, 2}, 2), ElementsAre(1, 2));

  ExtractorModels models;
  const OfflineEmbeddingExtractor extractor = models.extractor();
  const foundation::MultiArray shortMask = extractor.makeWeightsArray({1, 2, 3});
  EXPECT_THAT(std::vector<float>(shortMask.data<float>(), shortMask.data<float>() + 8),
              ElementsAre(1, 2, 3, 0, 0, 0, 0, 0));
  std::vector<float> longMask(20, 5.0f);
  const foundation::MultiArray longArray = extractor.makeWeightsArray(longMask);
  EXPECT_THAT(std::vector<float>(longArray.data<float>(), longArray.data<float>() + 8),
              ::testing::Each(5.0f));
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
  EXPECT_EQ(embeddings[0].embedding256[1], 1000.0f) << "the window's 1000 samples reached the filter bank";
  EXPECT_EQ(embeddings[0].rho128.size(), 128u);
  EXPECT_EQ(embeddings[1].speakerIndex, 2);
  EXPECT_THAT(embeddings[1].frameWeights, ElementsAre(0, 0.5f, 0.5f, 0));
  // Each four-frame mask was resampled to the model's eight values.
  ASSERT_FALSE(models.masks.empty());
  EXPECT_EQ(models.masks.back().size(), 8u);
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
