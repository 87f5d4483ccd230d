#include "speech/diarization/offline/OfflineSegmentationProcessor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "speech/testing/CapturedPackageLog.h"

namespace vocalframe::diarization::offline {
namespace {

using foundation::TensorElementType;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr std::int64_t kChunk = 100;  // one second at 100 Hz

OfflineDiarizerConfig smallWindows() {
  OfflineDiarizerConfig config;
  config.sampleRate() = 100;
  config.windowDuration() = 1.0;
  return config;
}

// A segmentation model whose every frame returns `scores`; it records the
// windows it was given. `outputShape` is the shape of one prediction's output
// with the window count first (or without it).
class ScriptedSegmentation {
 public:
  explicit ScriptedSegmentation(std::vector<float> frameScores, std::int64_t frames = 2,
                                bool batchDimension = true, const char* input = "x")
      : scores(std::move(frameScores)) {
    const auto classes = static_cast<std::int64_t>(scores.size());
    runtime.addModel("s.onnx", {{{input, TensorElementType::float32, {-1, 1, kChunk}}},
                                {{"y", TensorElementType::float32,
                                  batchDimension ? std::vector<std::int64_t>{-1, frames, classes}
                                                 : std::vector<std::int64_t>{frames, classes}}},
                                [=, this](auto in, auto out) {
                                  const std::int64_t n = in[0].shape[0];
                                  batchSizes.push_back(n);
                                  const auto* audio = static_cast<const float*>(in[0].data);
                                  for (std::int64_t w = 0; w < n; ++w)
                                    windows.emplace_back(audio + w * kChunk, audio + (w + 1) * kChunk);
                                  if (failWarmUp && windows.size() == 1)
                                    throw std::runtime_error("no warm-up");
                                  std::vector<std::int64_t> shape{n, frames, classes};
                                  if (!batchDimension) shape.erase(shape.begin());
                                  // A fixed output shape comes with its buffer.
                                  float* values = static_cast<float*>(out[0].data);
                                  std::int64_t count = frames * classes;
                                  if (out[0].allocated != nullptr) {
                                    *out[0].allocated = foundation::allocateTensor(out[0].elementType, shape);
                                    values = out[0].allocated->template as<float>();
                                    count = out[0].allocated->elementCount();
                                  }
                                  for (std::int64_t i = 0; i < count; ++i)
                                    values[i] = scores[static_cast<std::size_t>(i % classes)];
                                }});
    model = std::make_shared<foundation::MLModel>(runtime.loadModel("s.onnx", {}));
  }

  foundation::FakeModelRuntime runtime;
  std::shared_ptr<foundation::MLModel> model;
  std::vector<float> scores;
  std::vector<std::int64_t> batchSizes;
  std::vector<std::vector<float>> windows;
  bool failWarmUp = false;
};

std::vector<float> ramp(std::size_t count) {
  std::vector<float> samples(count);
  std::iota(samples.begin(), samples.end(), 1.0f);
  return samples;
}

TEST(OfflineSegmentationProcessorTest, WindowsSlideInBatchesOfThirtyTwoAndCarryTheirSamples) {
  testing::CapturedPackageLog log;
  ScriptedSegmentation model({0, -1, -1, -1, -1, -1, -1});
  const std::vector<float> samples = ramp(660);  // windows start every 20 samples: 33 of them
  std::vector<std::int64_t> handed;
  const SegmentationOutput output =
      OfflineSegmentationProcessor().process(foundation::ArrayAudioSampleSource(samples), *model.model,
                                             smallWindows(), [&](const SegmentationChunk& chunk) {
                                               handed.push_back(chunk.chunkIndex);
                                               return false;
                                             });
  EXPECT_THAT(model.batchSizes, ElementsAre(1, 32, 1));
  ASSERT_EQ(model.windows.size(), 34u);
  EXPECT_THAT(model.windows[0], ::testing::Each(0.0f)) << "the warm-up is silent";
  for (std::size_t w = 0; w < 33; ++w) {
    std::vector<float> expected(kChunk, 0.0f);
    for (std::size_t i = 0; i < kChunk && 20 * w + i < samples.size(); ++i) expected[i] = samples[20 * w + i];
    EXPECT_EQ(model.windows[w + 1], expected) << "window " << w;
  }
  EXPECT_EQ(output.numChunks, 33);
  EXPECT_EQ(output.numFrames, 2);
  EXPECT_EQ(output.numSpeakers, 3);
  EXPECT_EQ(output.frameDuration, 0.5);
  EXPECT_EQ(output.chunkOffsets[32], 6.4);
  EXPECT_EQ(handed.size(), 33u);
  EXPECT_TRUE(std::is_sorted(handed.begin(), handed.end()));
  EXPECT_THAT(log.messages(),
              ::testing::Contains("Offline segmentation: chunkSize=100, stepSize=20, totalSamples=660"));
}

TEST(OfflineSegmentationProcessorTest, AHandlerThatStopsIsCalledOnceAndTheOutputStaysWhole) {
  ScriptedSegmentation model({0, -1, -1, -1, -1, -1, -1});
  int calls = 0;
  const SegmentationOutput output =
      OfflineSegmentationProcessor().process(foundation::ArrayAudioSampleSource(ramp(1)), *model.model,
                                             smallWindows(), [&](const SegmentationChunk&) {
                                               ++calls;
                                               return true;
                                             });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(output.numChunks, 1);
  ASSERT_EQ(model.windows.size(), 2u);
  EXPECT_EQ(model.windows[1][0], 1.0f);
  EXPECT_THAT(std::vector<float>(model.windows[1].begin() + 1, model.windows[1].end()),
              ::testing::Each(0.0f));

  const SegmentationOutput stoppedLater =
      OfflineSegmentationProcessor().process(foundation::ArrayAudioSampleSource(ramp(200)), *model.model,
                                             smallWindows(), [&](const SegmentationChunk&) {
                                               ++calls;
                                               return true;
                                             });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(stoppedLater.numChunks, 10);
}

TEST(OfflineSegmentationProcessorTest, FramesBecomeLogProbabilitiesAndSpeakerWeights) {
  struct Case {
    const char* name;
    std::vector<float> scores;
    std::vector<float> weights;
  };
  const float half = std::log(0.5f);
  const Case cases[] = {
      {"speaker 1 alone", {-50, -50, 0, -50, -50, -50, -50}, {0, 1, 0}},
      {"speakers 0 and 2 share", {-50, half, -50, -50, -50, half, -50}, {1, 0, 0.5f}},
      {"speakers 1 and 2", {-50, -50, -50, -50, -50, -50, 0}, {0, 1, 1}},
      {"unnormalised scores", {2, 2, -50, -50, -50, -50, -50}, {0.5f, 0, 0}},
  };
  for (const Case& c : cases) {
    ScriptedSegmentation model(c.scores);
    const SegmentationOutput output = OfflineSegmentationProcessor().process(
        foundation::ArrayAudioSampleSource(ramp(50)), *model.model, smallWindows());
    const auto& weights = output.speakerWeights[0][0];
    EXPECT_THAT(weights, ::testing::Pointwise(::testing::FloatNear(1e-5f), c.weights)) << c.name;
    const auto& logProbs = output.logProbs[0][0];
    ASSERT_EQ(logProbs.size(), c.scores.size()) << c.name;
    float total = 0;
    for (float value : logProbs) total += std::exp(value);
    EXPECT_NEAR(total, 1.0f, 1e-5f) << c.name;
  }
}

// The published graph's names, rank and 7 classes are checked before any window runs.
TEST(OfflineSegmentationProcessorTest, AGraphOfAnotherContractIsRefused) {
  struct Case {
    ScriptedSegmentation model;
    std::string message;
  };
  Case cases[] = {
      {ScriptedSegmentation({0, -9, -9, -9, -9, -9, -9, -9}),
       "The segmentation model: \"y\" has 8 powerset classes, not 7"},
      {ScriptedSegmentation({0, -9, -9, -9, -9, -9, -9}, 3, false),
       "The segmentation model: \"y\" is float32 of rank 2, not float32 of rank 3"},
      {ScriptedSegmentation({0, -9, -9, -9, -9, -9, -9}, 2, true, "audio"),
       "The segmentation model has no input \"x\" or \"input_values\" (it has: audio)"},
  };
  for (Case& c : cases) {
    try {
      OfflineSegmentationProcessor().process(foundation::ArrayAudioSampleSource(ramp(10)), *c.model.model,
                                             smallWindows());
      ADD_FAILURE() << c.message;
    } catch (const OfflineDiarizationException& error) {
      EXPECT_EQ(error.code(), OfflineDiarizationError::processingFailed);
      EXPECT_EQ(error.what(), "Processing failed: " + c.message);
    }
    EXPECT_TRUE(c.model.windows.empty()) << c.message;
  }
}

TEST(OfflineSegmentationProcessorTest, EqualTopScoresPickTheLowerClass) {
  testing::CapturedPackageLog log;
  // The empty class ties with speaker 0's class: the frame is no speech frame.
  ScriptedSegmentation model({0, 0, -50, -50, -50, -50, -50}, 1);
  OfflineSegmentationProcessor().process(foundation::ArrayAudioSampleSource(ramp(30)), *model.model,
                                         smallWindows());
  const std::vector<std::string> messages = log.messages();
  EXPECT_THAT(messages,
              ::testing::Contains("Segmentation histogram: speechFrames=0 totalFrames=2 speechRatio=0.000 "
                                  "avgNonSpeechProb=0.500"));
  EXPECT_THAT(messages, ::testing::Not(::testing::Contains(::testing::StartsWith("Winning"))));
  EXPECT_THAT(messages, ::testing::Contains(::testing::StartsWith("Segmentation mask speech frames = 2 / 2")))
      << "speech probability 0.5 reaches the onset threshold";
}

TEST(OfflineSegmentationProcessorTest, EmptyAudioAndAFailedWarmUp) {
  ScriptedSegmentation model({0, -9, -9, -9, -9, -9, -9});
  try {
    OfflineSegmentationProcessor().process(foundation::ArrayAudioSampleSource({}), *model.model,
                                           smallWindows());
    ADD_FAILURE() << "empty audio";
  } catch (const OfflineDiarizationException& error) {
    EXPECT_EQ(error.code(), OfflineDiarizationError::noSpeechDetected);
  }
  EXPECT_TRUE(model.windows.empty()) << "no warm-up for empty audio";

  testing::CapturedPackageLog log;
  model.failWarmUp = true;
  const SegmentationOutput output = OfflineSegmentationProcessor().process(
      foundation::ArrayAudioSampleSource(ramp(10)), *model.model, smallWindows());
  EXPECT_EQ(output.numChunks, 1);
  EXPECT_THAT(log.messages(),
              ::testing::Contains(::testing::StartsWith("Segmentation warmup skipped due to error: ")));
}

}  // namespace
}  // namespace vocalframe::diarization::offline
