#include <gtest/gtest.h>

#include <string>

#include "foundation/JsonCoding.h"
#include "foundation/JsonError.h"
#include "speech/diarization/DiarizationResult.h"
#include "speech/diarization/DiarizerConfig.h"
#include "speech/diarization/DiarizerError.h"

namespace vocalframe::diarization {
namespace {

using tavrin::foundation::decodeJson;
using tavrin::foundation::encodeJson;

TEST(DiarizerError, EveryCaseHasItsDescription) {
  struct Case {
    DiarizerError error;
    std::string expected;
  };
  const Case cases[] = {
      {DiarizerError::processingFailed, "Processing failed: boom"},
      {DiarizerError::notInitialized, "Diarization system not initialized. Call initialize() first."},
      {DiarizerError::modelDownloadFailed, "Failed to download required models."},
      {DiarizerError::modelCompilationFailed,
       "The model runtime could not load the diarization models: boom"},
      {DiarizerError::embeddingExtractionFailed, "Failed to extract speaker embedding from audio."},
      {DiarizerError::invalidAudioData, "Invalid audio data provided."},
      {DiarizerError::memoryAllocationFailed, "Failed to allocate aligned memory for a model array."},
      {DiarizerError::invalidArrayBounds, "Array bounds exceeded for zero-copy view."},
  };
  for (const auto& c : cases) {
    const DiarizerException error(c.error, "boom");
    EXPECT_EQ(error.what(), c.expected);
    EXPECT_EQ(error.code(), c.error);
    const bool carriesMessage =
        c.error == DiarizerError::processingFailed || c.error == DiarizerError::modelCompilationFailed;
    EXPECT_EQ(error.message(), carriesMessage ? "boom" : "");
  }
  EXPECT_STREQ(DiarizerException(DiarizerError::modelCompilationFailed).what(),
               "The model runtime could not load the diarization models.");
  try {
    throwProcessingFailed("Missing segments output from segmentation model");
  } catch (const foundation::PackageError<DiarizerError>& error) {
    EXPECT_STREQ(error.what(), "Processing failed: Missing segments output from segmentation model");
  }
}

TEST(PipelineTimings, TotalsComeFromTheStagesAndStayAsStoredInJson) {
  const auto timings = PipelineTimings::fromStages(1, 2, 3, 4, 5, 6);
  EXPECT_EQ(timings.totalInferenceSeconds, 12);
  EXPECT_EQ(timings.totalProcessingSeconds, 21);
  EXPECT_EQ(encodeJson(timings),
            "{\"modelCompilationSeconds\":1.0,\"audioLoadingSeconds\":2.0,\"segmentationSeconds\":3.0,"
            "\"embeddingExtractionSeconds\":4.0,\"speakerClusteringSeconds\":5.0,"
            "\"postProcessingSeconds\":6.0,\"totalInferenceSeconds\":12.0,\"totalProcessingSeconds\":21.0}");

  const auto stored = decodeJson<PipelineTimings>(
      "{\"modelCompilationSeconds\":1,\"audioLoadingSeconds\":0,\"segmentationSeconds\":1,"
      "\"embeddingExtractionSeconds\":1,\"speakerClusteringSeconds\":1,\"postProcessingSeconds\":0,"
      "\"totalInferenceSeconds\":99,\"totalProcessingSeconds\":4}");
  EXPECT_EQ(stored.totalInferenceSeconds, 99);
  EXPECT_THROW(decodeJson<PipelineTimings>("{\"modelCompilationSeconds\":1}"),
               tavrin::foundation::JsonDecodingError);
  EXPECT_THROW(decodeJson<PipelineTimings>(
                   "{\"modelCompilationSeconds\":\"1\",\"audioLoadingSeconds\":0,\"segmentationSeconds\":1,"
                   "\"embeddingExtractionSeconds\":1,\"speakerClusteringSeconds\":1,"
                   "\"postProcessingSeconds\":0,\"totalInferenceSeconds\":99,\"totalProcessingSeconds\":4}"),
               tavrin::foundation::JsonDecodingError);
}

TEST(PipelineTimings, PercentagesAndBottleneck) {
  const PipelineTimings zero;
  EXPECT_TRUE(zero.stagePercentages().empty());
  EXPECT_EQ(zero.bottleneckStage(), "Model Compilation");

  const auto tied = PipelineTimings::fromStages(1, 0, 4, 2, 4, 1);
  EXPECT_EQ(tied.bottleneckStage(), "Segmentation");
  const auto percentages = tied.stagePercentages();
  ASSERT_EQ(percentages.size(), 6u);
  EXPECT_DOUBLE_EQ(percentages.at("Speaker Clustering"), 100.0 * 4 / 12);
  EXPECT_DOUBLE_EQ(percentages.at("Audio Loading"), 0);

  PipelineTimings negative = tied;
  negative.totalProcessingSeconds = -1;
  EXPECT_TRUE(negative.stagePercentages().empty());
}

TEST(DiarizerTypes, DefaultsAndFreshSegmentIds) {
  const auto& config = DiarizerConfig::defaultConfiguration();
  EXPECT_FLOAT_EQ(config.clusteringThreshold, 0.7f);
  EXPECT_EQ(config.numClusters, -1);
  EXPECT_FLOAT_EQ(config.minActiveFramesCount, 10.0f);
  EXPECT_FLOAT_EQ(config.chunkDuration, 10.0f);

  const TimedSpeakerSegment a("1", {1, 2}, 0.5f, 2.0f, 0.75f);
  const TimedSpeakerSegment b("1", {1, 2}, 0.5f, 2.0f, 0.75f);
  EXPECT_NE(a.id, b.id);
  EXPECT_FLOAT_EQ(a.durationSeconds(), 1.5f);
}

}  // namespace
}  // namespace vocalframe::diarization
