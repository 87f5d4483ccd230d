#include "speech/diarization/DiarizerManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "speech/diarization/AudioValidation.h"
#include "speech/diarization/DiarizerError.h"
#include "speech/foundation/ModelRegistry.h"
#include "speech/testing/FakeDiarizerModels.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/SpeechLogCapture.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::diarization {
namespace {

using ::testing::ElementsAre;
using testing::FakeDiarizerModels;
using testing::toneRecording;
using testing::ToneTurn;

constexpr double kFrame = DiarizerManager::kFrameDurationSeconds;

DiarizerError errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const DiarizerException& error) {
    return error.code();
  }
  ADD_FAILURE() << "no DiarizerException";
  return DiarizerError::invalidAudioData;
}

TEST(DiarizerModels, DownloadsTheRepositoryIntoItsFolderAndLoadsBothModels) {
  testing::SpeechLogCapture log;
  foundation::ModelRegistry::setBaseURLOverride("http://hub.test");
  const auto root = tavrin::testsupport::processSandbox() / "diarizer-models";
  const auto folder = root / "pyannote-segmentation-3.0";
  FakeDiarizerModels fake;
  fake.addModels(folder / "model.onnx",
                 root / "wespeaker-voxceleb-resnet34-LM" / "voxceleb_resnet34_LM.onnx");
  testing::FakeModelHub hub;
  // The two public repositories as they are laid out, with files the diarizer does not take.
  hub.addFile("onnx-community/pyannote-segmentation-3.0", "onnx/model.onnx", "graph");
  hub.addFile("onnx-community/pyannote-segmentation-3.0", "onnx/model_quantized.onnx", "graph");
  hub.addFile("Wespeaker/wespeaker-voxceleb-resnet34-LM", "voxceleb_resnet34_LM.onnx", "graph");
  hub.addFile("Wespeaker/wespeaker-voxceleb-resnet34-LM", "pytorch_model.bin", "weights");
  foundation::DownloadUtils downloads{hub, [](auto) {}};
  const auto models = DiarizerModels::downloadAndLoad({fake.runtime, downloads}, folder);
  foundation::ModelRegistry::setBaseURLOverride(std::nullopt);
  EXPECT_NE(models.segmentationModel, nullptr);
  EXPECT_NE(models.embeddingModel, nullptr);
  EXPECT_GE(models.compilationDuration, 0);
  EXPECT_TRUE(std::filesystem::exists(folder / "model.onnx"));
  EXPECT_FALSE(std::filesystem::exists(folder / "model_quantized.onnx"));
  EXPECT_TRUE(std::filesystem::exists(root / "wespeaker-voxceleb-resnet34-LM" / "voxceleb_resnet34_LM.onnx"));
  EXPECT_FALSE(std::filesystem::exists(root / "wespeaker-voxceleb-resnet34-LM" / "pytorch_model.bin"));
  EXPECT_TRUE(log.logged("Checking for diarizer models..."));
  EXPECT_EQ(DiarizerModels::defaultModelsDirectory().filename(), "pyannote-segmentation-3.0");

  const auto without = [](const char*) { return std::optional<std::string>(); };
  const auto withCi = [](const char* name) {
    return std::string(name) == "CI" ? std::optional<std::string>("") : std::nullopt;
  };
  EXPECT_EQ(DiarizerModels::defaultConfiguration(without).computeUnits, foundation::ComputeUnits::all);
  EXPECT_EQ(DiarizerModels::defaultConfiguration(withCi).computeUnits,
            foundation::ComputeUnits::cpuAndNeuralEngine);
}

TEST(AudioValidation, ChecksRunInOrder) {
  struct Case {
    std::vector<float> samples;
    std::vector<std::string> issues;
  };
  const Case cases[] = {
      {{}, {"Audio too short (minimum 1 second)", "No audio data", "Audio too quiet or silent"}},
      {std::vector<float>(15999, 0.5f), {"Audio too short (minimum 1 second)"}},
      {std::vector<float>(16000, 0.0f), {"Audio too quiet or silent"}},
      {std::vector<float>(16000, 0.5f), {}},
  };
  for (const auto& c : cases) {
    const auto result = AudioValidation::validateAudio(c.samples);
    EXPECT_EQ(result.issues, c.issues);
    EXPECT_EQ(result.isValid, c.issues.empty());
    EXPECT_FLOAT_EQ(result.durationSeconds, static_cast<float>(c.samples.size()) / 16000);
  }
  EXPECT_FLOAT_EQ(AudioValidation::calculateRMS(std::vector<float>{3, 4}), std::sqrt(12.5f));
  EXPECT_FALSE(AudioValidation::validateEmbedding(std::vector<float>{0.05f, 0.05f}));
  EXPECT_FALSE(AudioValidation::validateEmbedding(std::vector<float>{5, std::nanf("")}));
  EXPECT_FALSE(AudioValidation::validateEmbedding(std::vector<float>{5, INFINITY}));
  EXPECT_FALSE(AudioValidation::validateEmbedding(std::vector<float>{}));
  EXPECT_TRUE(AudioValidation::validateEmbedding(std::vector<float>{0.2f}));
}

foundation::MultiArray scores(const std::vector<std::vector<float>>& frames) {
  foundation::ANEMemoryOptimizer optimizer;
  auto array = optimizer.createAlignedArray({1, static_cast<int64_t>(frames.size()), 7},
                                            foundation::MultiArrayDataType::float32);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    for (std::size_t k = 0; k < 7; ++k)
      array.data<float>()[array.offsetOfElement(static_cast<int64_t>(f * 7 + k))] = frames[f][k];
  }
  return array;
}

TEST(SegmentationProcessor, PowersetDecodingTakesTheLowestOfEqualClasses) {
  const auto activity = SegmentationProcessor::decodePowerset(scores({
      {0.9f, 0.1f, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0.7f, 0.7f, 0},
      {0, 0, 0, 0, 0, 0.2f, 0.9f},
      {0, 0, 0, 0.3f, 0, 0, 0},
  }));
  ASSERT_EQ(activity.size(), 1u);
  EXPECT_THAT(activity[0], ElementsAre(ElementsAre(0, 0, 0), ElementsAre(1, 1, 0), ElementsAre(0, 1, 1),
                                       ElementsAre(0, 0, 1)));
}

TEST(SegmentationProcessor, ChunksArePaddedOrCutToTheModelInput) {
  foundation::FakeModelRuntime runtime;
  std::vector<float> seen;
  runtime.addModel("s.onnx", {{{"input_values", foundation::TensorElementType::float32, {1, 1, 160000}}},
                              {{"logits", foundation::TensorElementType::float32, {1, 2, 7}}},
                              [&](auto in, auto) {
                                const auto* audio = static_cast<const float*>(in[0].data);
                                seen.assign(audio, audio + 160000);
                              }});
  foundation::MLModel model(runtime.loadModel("s.onnx", {}));
  SegmentationProcessor processor;
  processor.getSegments(std::vector<float>(100000, 0.25f), model, 160000);
  EXPECT_EQ(seen[99999], 0.25f);
  EXPECT_EQ(seen[100000], 0.0f);
  std::vector<float> longer(170000, 0.5f);
  const auto [activity, raw] = processor.getSegments(longer, model, 160000);
  EXPECT_EQ(seen[159999], 0.5f);
  EXPECT_EQ(activity[0].size(), 2u);
  EXPECT_EQ(raw.shape()[1], 2);

  runtime.addModel("none.onnx", {{{"x", foundation::TensorElementType::float32, {1, 1, 160000}}},
                                 {{"scores", foundation::TensorElementType::float32, {1, 2, 7}}},
                                 [](auto, auto) {}});
  foundation::MLModel other(runtime.loadModel("none.onnx", {}));
  try {
    processor.getSegments(longer, other, 160000);
    ADD_FAILURE() << "no error";
  } catch (const DiarizerException& error) {
    EXPECT_STREQ(
        error.what(),
        "Processing failed: The segmentation model has no output \"y\" or \"logits\" (it has: scores)");
  }
}

TEST(EmbeddingExtractor, ShortAudioAndItsMasksRepeatToFillTheModelInput) {
  testing::SpeechLogCapture log;
  FakeDiarizerModels fake(500);
  EmbeddingExtractor extractor(fake.models().embeddingModel);
  EXPECT_TRUE(extractor.getEmbeddings(std::vector<float>(100), {}, 10).empty());
  EXPECT_EQ(fake.embeddingCalls, 0);

  std::vector<float> mask(500);
  for (std::size_t f = 0; f < mask.size(); ++f) mask[f] = f % 3 == 0 ? 1.0f : 0.0f;
  std::vector<float> nine(500, 0.0f);
  std::fill_n(nine.begin(), 9, 1.0f);
  std::vector<float> ten = nine;
  ten[9] = 1.0f;
  // 100000 samples, the tone in the first 3 s; the mask marks those 3 s (mask frames of 320 samples).
  const auto audio = toneRecording({{0, 0, 3}}, 6.25);
  std::vector<float> toneMask(500, 0.0f);
  std::fill_n(toneMask.begin(), 150, 1.0f);
  const auto embeddings = extractor.getEmbeddings(audio, {toneMask, nine, ten}, 10);
  ASSERT_EQ(embeddings.size(), 3u);
  EXPECT_EQ(fake.embeddingCalls, 2);  // the mask of sum 9 is not run
  EXPECT_EQ(embeddings[1], std::vector<float>(256, 0.0f));
  EXPECT_NEAR(embeddings[0][0], 5.0f, 1e-2f);
  // 313 mask frames cover the audio and the first 187 follow again, so the tone's
  // 3 s are marked twice: 600 filter-bank frames of 10 ms.
  EXPECT_NEAR(static_cast<double>(fake.framesSeen[0]), 600, 2);

  EXPECT_EQ(errorOf([&] { extractor.getEmbeddings(std::vector<float>(160001), {mask}, 1); }),
            DiarizerError::processingFailed);
  EXPECT_EQ(errorOf([&] {
              extractor.getEmbeddings(audio, {mask, std::vector<float>(499)}, 1);
            }),
            DiarizerError::processingFailed);
}

TEST(EmbeddingExtractor, AMissingOutputGivesZeros) {
  testing::SpeechLogCapture log;
  foundation::FakeModelRuntime runtime;
  constexpr auto f32 = foundation::TensorElementType::float32;
  runtime.addModel("e.onnx", {{{"feats", f32, {1, -1, 80}}}, {{"other", f32, {1, 256}}}, [](auto, auto) {}});
  EmbeddingExtractor extractor(std::make_shared<foundation::MLModel>(runtime.loadModel("e.onnx", {})));
  const auto embeddings = extractor.getEmbeddings(std::vector<float>(160000, 0.1f), {{1, 1, 1, 1}}, 1);
  EXPECT_EQ(embeddings, std::vector<std::vector<float>>(1, std::vector<float>(256, 0.0f)));
}

class DiarizerManagerTest : public ::testing::Test {
 protected:
  std::unique_ptr<DiarizerManager> ready(DiarizerConfig config = {}) {
    auto manager = std::make_unique<DiarizerManager>(config);
    manager->initialize(fake.models());
    return manager;
  }

  testing::SpeechLogCapture log;
  FakeDiarizerModels fake;
};

TEST_F(DiarizerManagerTest, NothingRunsWithoutModels) {
  DiarizerManager manager;
  EXPECT_EQ(errorOf([&] { manager.performCompleteDiarization(std::vector<float>(1000)); }),
            DiarizerError::notInitialized);
  manager.initialize(fake.models());
  EXPECT_TRUE(manager.isAvailable());
  manager.cleanup();
  EXPECT_FALSE(manager.isAvailable());
  EXPECT_EQ(manager.segmentationModel(), nullptr);
  try {
    manager.performCompleteDiarization(std::vector<float>(1000));
  } catch (const DiarizerException& error) {
    EXPECT_STREQ(error.what(), "Diarization system not initialized. Call initialize() first.");
  }
}

TEST_F(DiarizerManagerTest, ChunkGeometryIsCheckedBeforeAnyChunk) {
  struct Case {
    float duration, overlap;
    bool fails;
    int chunks;
  };
  const Case cases[] = {
      {11.0f, 0.0f, true, 0},                                    // over the models' 160000 samples
      {10.0f, 10.0f, true, 0},                                   // zero step
      {0.4f, 0.0f, true, 0},                                     // rounds to a zero chunk
      {std::numeric_limits<float>::quiet_NaN(), 0.0f, true, 0},  // not finite
      {10.0f, std::numeric_limits<float>::infinity(), true, 0},  // not finite
      {5.0f, 6.0f, false, 0},                                    // negative step: no chunk
      {9.6f, 0.4f, false, 3},                                    // rounds to 10 s and 0 s
      {10.0f, 2.0f, false, 4},                                   // 8 s steps
  };
  const auto audio = std::vector<float>(25 * 16000, 0.0f);
  for (const auto& c : cases) {
    DiarizerConfig config;
    config.chunkDuration = c.duration;
    config.chunkOverlap = c.overlap;
    auto manager = ready(config);
    const int before = fake.segmentationCalls;
    if (c.fails) {
      EXPECT_EQ(errorOf([&] { manager->performCompleteDiarization(audio); }), DiarizerError::processingFailed)
          << c.duration << " " << c.overlap;
    } else {
      EXPECT_TRUE(manager->performCompleteDiarization(audio).segments.empty());
    }
    EXPECT_EQ(fake.segmentationCalls - before, c.chunks) << c.duration << " " << c.overlap;
  }
}

TEST_F(DiarizerManagerTest, TimedSegmentsFollowTheTonesAcrossChunksAndCalls) {
  DiarizerConfig config;
  config.debugMode = true;
  const auto owner = ready(config);
  auto& manager = *owner;
  const std::vector<ToneTurn> turns{{0, 0.5, 4.0}, {1, 5.0, 12.0}, {0, 13.0, 18.0}, {2, 21.0, 25.0}};
  const auto result = manager.performCompleteDiarization(toneRecording(turns, 25), 16000, 100.0);
  // The second turn is cut at the chunk border; a chunk's 589 frames end 0.06 s before it.
  ASSERT_EQ(result.segments.size(), 5u);
  const double chunkEnd = 589 * kFrame;
  const struct {
    const char* speaker;
    double start, end;
  } expected[] = {
      {"1", 0.5, 4.0}, {"2", 5.0, chunkEnd}, {"2", 10.0, 12.0}, {"1", 13.0, 18.0}, {"3", 21.0, 25.0}};
  for (std::size_t i = 0; i < result.segments.size(); ++i) {
    const auto& segment = result.segments[i];
    EXPECT_EQ(segment.speakerId, expected[i].speaker) << i;
    EXPECT_NEAR(segment.startTimeSeconds, 100 + expected[i].start, kFrame) << i;
    EXPECT_NEAR(segment.endTimeSeconds, 100 + expected[i].end, kFrame) << i;
    EXPECT_EQ(segment.embedding.size(), 256u);
  }
  ASSERT_TRUE(result.speakerDatabase.has_value());
  EXPECT_EQ(result.speakerDatabase->size(), 3u);
  ASSERT_TRUE(result.timings.has_value());
  EXPECT_GE(result.timings->segmentationSeconds, 0);
  EXPECT_EQ(result.timings->totalProcessingSeconds,
            result.timings->modelCompilationSeconds + result.timings->segmentationSeconds +
                result.timings->embeddingExtractionSeconds + result.timings->speakerClusteringSeconds +
                result.timings->postProcessingSeconds);

  // The database lives on: the next call knows the speakers and numbers new ones on.
  const auto next = manager.performCompleteDiarization(toneRecording({{2, 0, 3}, {3, 4, 9}}, 10));
  ASSERT_EQ(next.segments.size(), 1u);  // the fourth tone has no local speaker of its own
  EXPECT_EQ(next.segments[0].speakerId, "3");
}

TEST_F(DiarizerManagerTest, OverlapFramesAreLeftOutOfTheMasksButCountAsActivity) {
  auto manager = ready();
  const auto result = manager->performCompleteDiarization(toneRecording({{0, 0, 6}, {1, 3, 9}}, 10));
  ASSERT_EQ(result.segments.size(), 2u);
  EXPECT_NEAR(result.segments[0].endTimeSeconds, 6, kFrame);
  EXPECT_NEAR(result.segments[1].startTimeSeconds, 3, kFrame);
  // Each speaker's 3 s alone reach the embedding model: 300 filter-bank frames of 10 ms.
  ASSERT_EQ(fake.framesSeen.size(), 2u);
  EXPECT_NEAR(static_cast<double>(fake.framesSeen[0]), 300, 3);
  EXPECT_NEAR(static_cast<double>(fake.framesSeen[1]), 300, 3);
  EXPECT_NE(result.segments[0].speakerId, result.segments[1].speakerId);
}

TEST_F(DiarizerManagerTest, AFailingModelCallEndsTheCallButTheDatabaseKeepsEarlierChunks) {
  auto manager = ready();
  fake.failSegmentationOnCall = 2;
  const auto audio = toneRecording({{0, 1, 4}, {1, 12, 15}}, 20);
  EXPECT_THROW(manager->performCompleteDiarization(audio), foundation::ModelRuntimeException);
  EXPECT_EQ(manager->speakerManager().speakerCount(), 1u);
  fake.failSegmentationOnCall.reset();
  fake.failEmbeddingOnCall = fake.embeddingCalls + 1;
  EXPECT_THROW(manager->performCompleteDiarization(audio), foundation::ModelRuntimeException);
}

TEST(DiarizerTimedSegments, RunsThresholdsAndQuality) {
  DiarizerManager manager;
  const auto segmentsFor = [&](const std::vector<std::vector<float>>& frames, std::vector<float> embedding0,
                               std::vector<std::string> ids = {"1", "2", "3"}) {
    std::vector<float> active(3, 0.0f);
    for (const auto& frame : frames)
      for (int s = 0; s < 3; ++s) active[s] += frame[s];
    return manager.createTimedSegments({frames}, {std::move(embedding0), {}, {}}, ids, active, 0, kFrame);
  };
  std::vector<std::vector<float>> frames(200, std::vector<float>(3, 0.0f));
  EXPECT_TRUE(segmentsFor(frames, {5}).empty());

  for (int f = 10; f < 69; ++f) frames[f][0] = 1;    // 59 frames: 0.995625 s
  for (int f = 100; f < 160; ++f) frames[f][0] = 1;  // 60 frames
  auto segments = segmentsFor(frames, {5});
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_FLOAT_EQ(segments[0].startTimeSeconds, static_cast<float>(100 * kFrame));
  EXPECT_FLOAT_EQ(segments[0].endTimeSeconds, static_cast<float>(160 * kFrame));
  EXPECT_FLOAT_EQ(segments[0].qualityScore, 119.0f / 60 * 0.5f);
  EXPECT_FLOAT_EQ(segmentsFor(frames, {20})[0].qualityScore, 119.0f / 60);
  EXPECT_TRUE(segmentsFor(frames, {5}, {"", "2", "3"}).empty());

  // 0.2 counts as active only while another speaker is above 0.3.
  std::vector<std::vector<float>> shared(100, std::vector<float>(3, 0.0f));
  for (int f = 0; f < 100; ++f) shared[f][0] = 0.2f;
  for (int f = 0; f < 70; ++f) shared[f][1] = 0.4f;
  for (int f = 0; f < 100; ++f) shared[f][2] = f >= 30 ? 1.0f : 0.0f;
  std::vector<float> active{20.0f, 28.0f, 70.0f};
  segments = manager.createTimedSegments({shared}, {{5}, {5}, {5}}, {"a", "b", "c"}, active, 2.0, kFrame);
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0].speakerId, "a");  // a and b start together: local order
  EXPECT_EQ(segments[1].speakerId, "b");
  EXPECT_FLOAT_EQ(segments[0].startTimeSeconds, 2.0f);
  EXPECT_FLOAT_EQ(segments[0].endTimeSeconds, static_cast<float>(2.0 + 100 * kFrame));
  EXPECT_EQ(segments[2].speakerId, "c");
}

}  // namespace
}  // namespace vocalframe::diarization
