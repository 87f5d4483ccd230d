#include "audio/CaptureBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin::audio {
namespace {

// 48 kHz mono chunks of 480 frames (160 output samples each).
class CaptureBufferTest : public ::testing::Test {
 protected:
  void feed(float amplitude, std::uint32_t frames = 480) {
    std::vector<float> chunk(frames);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = (i % 2 == 0) ? amplitude : -amplitude;
    buffer.renderInput(chunk.data(), frames, 1, 48'000);
  }
  CaptureBuffer buffer;
};

TEST_F(CaptureBufferTest, RecordingAppendsAndCountsQuietChunks) {
  buffer.resetCaptureState(false);
  feed(0.001F);
  feed(0.001F);
  EXPECT_EQ(buffer.health(), (AudioRecordingHealth{2, 0, 2, false, 320}));
  feed(0.3F);
  EXPECT_EQ(buffer.health(), (AudioRecordingHealth{3, 0, 0, true, 480}));
  EXPECT_GT(buffer.currentLevel(), 0.005F);
}

TEST_F(CaptureBufferTest, MeterOnlyMovesTheLevelButKeepsNothing) {
  buffer.resetCaptureState(true);
  feed(0.3F);
  EXPECT_GT(buffer.currentLevel(), 0.0F);
  EXPECT_EQ(buffer.health(), (AudioRecordingHealth{1, 0, 0, false, 0}));
}

TEST_F(CaptureBufferTest, TheChunkInFlightAtAStopBelongsToTheRecording) {
  buffer.resetCaptureState(false);
  feed(0.3F);
  buffer.beginStop();
  feed(0.3F);  // converted while the stop runs: appended once
  feed(0.3F);  // after that: metered only
  const auto taken = buffer.takeSamples();
  EXPECT_EQ(taken.samples.size(), 320U);
  EXPECT_EQ(taken.tapCallbackCount, 3U);
  EXPECT_TRUE(taken.hasReceivedAudio);
  EXPECT_EQ(buffer.currentLevel(), 0.0F);
  feed(0.3F);
  EXPECT_EQ(buffer.sampleCount(), 0U);
  // Counters survive the stop; only the next start resets them.
  EXPECT_EQ(buffer.health(), (AudioRecordingHealth{4, 0, 0, true, 0}));
}

TEST_F(CaptureBufferTest, OversizedChunkIsRefusedWithoutTouchingTheConversion) {
  buffer.resetCaptureState(false);
  feed(0.1F, 512);  // leaves the cursor at 1.0
  feed(0.1F, 20'000);
  EXPECT_EQ(buffer.health().conversionErrorCount, 1U);
  EXPECT_EQ(buffer.health().tapCallbackCount, 1U);
  feed(0.1F, 512);  // continues at frame 1: 171 samples, as if nothing had come between
  EXPECT_EQ(buffer.sampleCount(), 342U);
}

TEST_F(CaptureBufferTest, FailedRenderCountsAnErrorAndAppendsNothing) {
  buffer.resetCaptureState(false);
  buffer.renderFailed();
  EXPECT_EQ(buffer.health(), (AudioRecordingHealth{0, 1, 0, false, 0}));
}

TEST_F(CaptureBufferTest, ANewRecordingOnAWarmStreamRestartsTheConversion) {
  buffer.resetCaptureState(true);
  feed(0.1F, 512);  // cursor 1.0
  buffer.resetCaptureState(false);
  feed(0.1F, 512);  // a fresh cursor picks frames 0, 3, ..., 510 again
  EXPECT_EQ(buffer.sampleCount(), 171U);
}

TEST_F(CaptureBufferTest, SamplesSinceTakesTheTail) {
  buffer.resetCaptureState(false);
  for (int i = 0; i < 1250; ++i) feed(0.2F);  // 200,000 samples
  ASSERT_EQ(buffer.sampleCount(), 200'000U);
  const auto all = buffer.copySamples();
  const auto tail = buffer.samplesSince(128'000);
  ASSERT_EQ(tail.size(), 128'000U);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), all.begin() + 72'000));
  EXPECT_EQ(buffer.samplesSince(300'000).size(), 200'000U);
  // From an index: what came after it, for a reader that goes on where it stopped.
  const auto rest = buffer.samplesFrom(150'000);
  ASSERT_EQ(rest.size(), 50'000U);
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), all.begin() + 150'000));
  EXPECT_TRUE(buffer.samplesFrom(200'000).empty());
  buffer.resetCaptureState(false);
  EXPECT_TRUE(buffer.samplesSince(128'000).empty());
}

}  // namespace
}  // namespace tavrin::audio
