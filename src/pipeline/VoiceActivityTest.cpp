#include "pipeline/VoiceActivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace tavrin::pipeline {
namespace {

// A recording of `chunks` whole chunks whose samples count up, so kept stretches are recognisable.
std::vector<float> countingSamples(std::size_t chunks) {
  std::vector<float> samples(chunks * kVADChunkSamples);
  std::iota(samples.begin(), samples.end(), 0.0f);
  return samples;
}

std::vector<float> probabilitiesWithSpeechAt(std::size_t chunks, std::initializer_list<int> speech) {
  std::vector<float> probabilities(chunks, 0.1f);
  for (const int k : speech) probabilities[static_cast<std::size_t>(k)] = 0.9f;
  return probabilities;
}

TEST(VoiceActivityTest, KeepsOneChunkBeforeTheFirstSpeechToFourAfterTheLast) {
  struct Case {
    std::size_t chunks;
    std::initializer_list<int> speech;
    int firstKept, keptCount;
  };
  for (const Case& c : {Case{20, {5}, 4, 6}, Case{20, {0}, 0, 5}, Case{20, {18}, 17, 3},
                        Case{20, {3, 9}, 2, 12}, Case{20, {}, 0, 0}}) {
    const auto samples = countingSamples(c.chunks);
    const auto result = makeVADResult(samples, probabilitiesWithSpeechAt(c.chunks, c.speech),
                                      std::vector<float>(c.chunks, 0.01f), 1);
    SCOPED_TRACE(c.firstKept);
    EXPECT_EQ(result.keptChunkCount, c.keptCount);
    ASSERT_EQ(result.samples.size(), static_cast<std::size_t>(c.keptCount) * kVADChunkSamples);
    if (c.keptCount > 0) {
      EXPECT_EQ(result.samples.front(), static_cast<float>(c.firstKept * 4096));
    }
    EXPECT_EQ(result.totalChunkCount, 20);
    EXPECT_EQ(result.speechChunkCount, static_cast<int>(c.speech.size()));
  }
}

TEST(VoiceActivityTest, SpeechAtBothEndsKeepsTheWholeRecordingWithItsShortLastChunk) {
  auto samples = countingSamples(20);
  samples.resize(samples.size() - 1000);
  const auto result =
      makeVADResult(samples, probabilitiesWithSpeechAt(20, {0, 19}), std::vector<float>(20, 0.01f), 1);
  EXPECT_EQ(result.keptChunkCount, 20);
  EXPECT_EQ(result.samples, samples);
}

TEST(VoiceActivityTest, RunsAndStrongGapsOfAtLeastThreeSeconds) {
  struct Case {
    int secondRunStart;
    std::vector<VADGapHint> gaps;
  };
  // First run: chunks 8 and 9. 12 chunks of pause are 3.072 s, 11 are 2.816 s.
  for (const Case& c : {Case{22, {{0, 1, 12 * 4096 / 16000.0}}}, Case{21, {}}}) {
    const auto result = makeVADResult(
        countingSamples(30), probabilitiesWithSpeechAt(30, {8, 9, c.secondRunStart, c.secondRunStart + 1}),
        std::vector<float>(30, 0.01f), 1);
    EXPECT_EQ(result.speechRuns,
              (std::vector<VADSpeechRun>{{{8, 10}, 2 * 0.256},
                                         {{c.secondRunStart, c.secondRunStart + 2}, 2 * 0.256}}));
    EXPECT_EQ(result.strongInteriorGaps, c.gaps) << c.secondRunStart;
  }
}

TEST(VoiceActivityTest, LevelsFromQuietAndSpeechChunks) {
  struct Case {
    std::vector<float> probabilities;
    std::vector<float> rms;
    float floor, peak;
  };
  const Case cases[] = {
      // Floor: median of the chunks below 0.2; peak: 90th percentile of the speech chunks.
      {{0.1f, 0.1f, 0.1f, 0.9f, 0.9f, 0.3f}, {0.01f, 0.03f, 0.02f, 0.2f, 0.4f, 0.5f}, 0.02f, 0.38f},
      // No quiet chunk: the 20th percentile of every chunk.
      {{0.3f, 0.6f, 0.7f}, {0.1f, 0.2f, 0.3f}, 0.14f, 0.29f},
      // No speech chunk: the loudest chunk.
      {{0.1f, 0.3f, 0.1f}, {0.01f, 0.5f, 0.02f}, 0.015f, 0.5f},
  };
  for (const auto& c : cases) {
    const auto result = makeVADResult(countingSamples(c.rms.size()), c.probabilities, c.rms, 1);
    EXPECT_FLOAT_EQ(result.noiseFloorRMS, c.floor);
    EXPECT_FLOAT_EQ(result.speechPeakRMS, c.peak);
    EXPECT_FLOAT_EQ(result.speechProminenceDb, 20.0f * std::log10((c.peak + 1e-6f) / (c.floor + 1e-6f)));
    EXPECT_EQ(result.maxSpeechProbability, *std::max_element(c.probabilities.begin(), c.probabilities.end()));
    EXPECT_EQ(result.chunkProbabilities, c.probabilities);
  }
}

TEST(VoiceActivityTest, PercentileAgreesWithNumpyLinearPercentiles) {
  struct Case {
    std::vector<float> values;
    float p;
    float expected;
  };
  const Case cases[] = {
#include "pipeline/testdata/PercentileTable.inc"
  };
  for (const auto& c : cases)
    EXPECT_NEAR(percentile(c.values, c.p), c.expected, 1e-6f * std::max(1.0f, std::abs(c.expected)))
        << c.values.size() << " values at " << c.p;
  EXPECT_EQ(percentile({}, 0.5f), 0.0f);
}

TEST(VoiceActivityTest, LikelyBackgroundNeedsAllThreeSigns) {
  struct Case {
    int speechChunks;
    float maxProbability, prominenceDb;
    bool expected;
  };
  for (const Case& c : {Case{3, 0.71f, 4.9f, true}, Case{4, 0.71f, 4.9f, false}, Case{3, 0.72f, 4.9f, false},
                        Case{3, 0.71f, 5.0f, false}, Case{0, 0.0f, 0.0f, true}}) {
    VADResult result;
    result.speechChunkCount = c.speechChunks;
    result.maxSpeechProbability = c.maxProbability;
    result.speechProminenceDb = c.prominenceDb;
    EXPECT_EQ(result.isLikelyBackground(), c.expected) << c.speechChunks << " " << c.maxProbability;
  }
}

TEST(VoiceActivityTest, ErrorsCarryTheirCaseAndDetail) {
  EXPECT_EQ(VADException::missingOutput("stateN").code(), VADError::missingOutput);
  EXPECT_EQ(VADException::missingOutput("stateN").detail(), "stateN");
  EXPECT_EQ(VADException::predictionFailed("boom").code(), VADError::predictionFailed);
  EXPECT_EQ(VADException::modelNotFound().code(), VADError::modelNotFound);
  EXPECT_STRNE(VADException::modelNotFound().what(), "");
}

}  // namespace
}  // namespace tavrin::pipeline
