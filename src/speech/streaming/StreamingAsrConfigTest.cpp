#include "speech/streaming/StreamingAsrConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vocalframe::streaming {
namespace {

TEST(StreamingAsrConfigTest, PresetsAndTheChunkConstruction) {
  EXPECT_EQ(StreamingAsrConfig::lowLatency(), (StreamingAsrConfig{11.0, 1.0, 2.0, 2.0, 10.0, 0.8}));
  EXPECT_EQ(StreamingAsrConfig::defaultConfig(), (StreamingAsrConfig{15.0, 2.0, 10.0, 2.0, 10.0, 0.85}));
  struct Case {
    double chunk, hypothesis;
  };
  for (const Case& c : {Case{1.0, 0.5}, Case{4.0, 1.0}, Case{0.0, 0.0}, Case{std::nan(""), 1.0}}) {
    const auto config = StreamingAsrConfig::withChunk(c.chunk, 0.7);
    EXPECT_EQ(config.hypothesisChunkSeconds, c.hypothesis) << c.chunk;
    EXPECT_EQ(config.confirmationThreshold, 0.7);
    EXPECT_EQ(config.leftContextSeconds, 10.0);
  }
}

TEST(StreamingAsrConfigTest, SampleCountsTruncateAndRefuseWhatCannotDriveWindows) {
  const auto low = StreamingAsrConfig::lowLatency().sampleCounts();
  ASSERT_TRUE(low);
  EXPECT_EQ(low->chunk, 176000);
  EXPECT_EQ(low->left, 32000);
  EXPECT_EQ(low->right, 32000);
  EXPECT_EQ(StreamingAsrConfig::withChunk(0.00009, 0.8).sampleCounts()->chunk, 1);  // 1.44 samples

  const double inf = std::numeric_limits<double>::infinity();
  for (const StreamingAsrConfig& refused :
       {StreamingAsrConfig{0.0, 1, 2, 2, 10, 0.8}, StreamingAsrConfig{0.00001, 1, 2, 2, 10, 0.8},
        StreamingAsrConfig{11, 1, -2, 2, 10, 0.8}, StreamingAsrConfig{11, 1, 2, inf, 10, 0.8},
        StreamingAsrConfig{std::nan(""), 1, 2, 2, 10, 0.8}, StreamingAsrConfig{1e300, 1, 2, 2, 10, 0.8}}) {
    EXPECT_FALSE(refused.sampleCounts()) << refused.chunkSeconds << " " << refused.leftContextSeconds;
  }
}

TEST(StreamingAsrConfigTest, ErrorsDescribeThemselves) {
  struct Case {
    StreamingAsrException error;
    StreamingAsrError code;
    const char* description;
  };
  const Case cases[] = {
      {StreamingAsrException::streamAlreadyExists(asr::AudioSource::system),
       StreamingAsrError::streamAlreadyExists, "A stream already exists for source: system"},
      {StreamingAsrException::audioBufferProcessingFailed("bad"),
       StreamingAsrError::audioBufferProcessingFailed, "Audio buffer processing failed: bad"},
      {StreamingAsrException::audioConversionFailed("x"), StreamingAsrError::audioConversionFailed,
       "Audio conversion failed: x"},
      {StreamingAsrException::modelProcessingFailed("boom"), StreamingAsrError::modelProcessingFailed,
       "Model processing failed: boom"},
      {StreamingAsrException::invalidConfiguration(""), StreamingAsrError::invalidConfiguration,
       "Invalid configuration: "},
      {StreamingAsrException::modelsNotLoaded(), StreamingAsrError::modelsNotLoaded,
       "ASR models have not been loaded"},
      {StreamingAsrException::bufferOverflow(), StreamingAsrError::bufferOverflow,
       "Audio buffer overflow occurred"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_STREQ(c.error.what(), c.description);
  }
  EXPECT_TRUE(StreamingTranscriptionUpdate{}.tokens().empty());
  StreamingTranscriptionUpdate update;
  update.tokenTimings = {{"he", 4, 0, 0.08, 0.9f}, {"llo", 5, 0.08, 0.16, 0.8f}};
  EXPECT_EQ(update.tokens(), (std::vector<std::string>{"he", "llo"}));
}

}  // namespace
}  // namespace vocalframe::streaming
