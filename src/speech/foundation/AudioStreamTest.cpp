#include "speech/foundation/AudioStream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <numeric>

#include "runtime/VirtualExecutor.h"

namespace vocalframe::foundation {
namespace {

using Chunking = AudioStreamChunkingStrategy;
using Startup = AudioStreamStartupStrategy;

struct Chunk {
  std::size_t length;
  double start;
  float first;
};

// A stream at 16 kHz with 1 s chunks every 0.5 s, recording what it delivers.
struct Recorder {
  explicit Recorder(Startup startup, Chunking chunking = Chunking::useFixedSkip)
      : stream(1.0, 0.5, 10.0, chunking, startup) {
    stream.bind([this](const std::vector<float>& chunk, double start) {
      chunks.push_back({chunk.size(), start, chunk.front()});
    });
  }

  // Samples numbered on from `next`, so a chunk's first value tells where it starts.
  void write(std::size_t count) {
    std::vector<float> block(count);
    std::iota(block.begin(), block.end(), next);
    next += static_cast<float>(count);
    stream.write(block);
  }

  AudioStream stream;
  std::vector<Chunk> chunks;
  float next = 1.0f;
};

TEST(AudioStream, WaitForFullChunkThenSkipHalfAChunk) {
  Recorder recorder(Startup::waitForFullChunk);
  recorder.write(16000);
  ASSERT_EQ(recorder.chunks.size(), 1u);
  EXPECT_EQ(recorder.chunks[0].start, 10.0);
  recorder.write(8000);
  recorder.write(8000);
  ASSERT_EQ(recorder.chunks.size(), 3u);
  EXPECT_EQ(recorder.chunks[1].start, 10.5);
  EXPECT_EQ(recorder.chunks[1].first, 8001.0f);
  EXPECT_EQ(recorder.chunks[2].start, 11.0);
  for (const auto& chunk : recorder.chunks) EXPECT_EQ(chunk.length, 16000u);
}

TEST(AudioStream, RampUpGrowsTheFirstChunks) {
  Recorder recorder(Startup::rampUpChunkSize);
  recorder.write(8000);
  recorder.write(8000);
  recorder.write(8000);
  ASSERT_EQ(recorder.chunks.size(), 3u);
  EXPECT_EQ(recorder.chunks[0].length, 8000u);
  EXPECT_EQ(recorder.chunks[0].start, 10.0);
  EXPECT_EQ(recorder.chunks[1].length, 16000u);
  EXPECT_EQ(recorder.chunks[1].start, 10.0);
  EXPECT_EQ(recorder.chunks[2].length, 16000u);
  EXPECT_EQ(recorder.chunks[2].start, 10.5);
}

TEST(AudioStream, StartSilentLeadsWithHalfAChunkOfZeros) {
  Recorder recorder(Startup::startSilent);
  recorder.write(8000);
  ASSERT_EQ(recorder.chunks.size(), 1u);
  EXPECT_EQ(recorder.chunks[0].start, 9.5);
  EXPECT_EQ(recorder.chunks[0].first, 0.0f);
}

TEST(AudioStream, MostRecentKeepsOnlyTheNewestChunk) {
  AudioStream stream(1.0, 0.5, 0.0, Chunking::useMostRecent, Startup::waitForFullChunk, 16000.0, 5.0);
  std::vector<float> block(48000);
  std::iota(block.begin(), block.end(), 0.0f);
  stream.write(block);
  auto chunk = stream.readChunkIfAvailable();
  ASSERT_TRUE(chunk.has_value());
  EXPECT_EQ(chunk->first.size(), 16000u);
  EXPECT_EQ(chunk->first.front(), 32000.0f);
  EXPECT_DOUBLE_EQ(chunk->second, 2.0);
  EXPECT_FALSE(stream.hasNewChunk());
}

TEST(AudioStream, EndTimesInsertSilenceOrOverwrite) {
  AudioStream stream(1.0, std::nullopt, 0.0, Chunking::useFixedSkip, Startup::waitForFullChunk);
  stream.write(std::vector<float>(8000, 1.0f), 0.5);
  // The next block ends at 1.0 s though it holds only 4000 samples: 4000 zeros go first.
  stream.write(std::vector<float>(4000, 2.0f), 1.0);
  auto chunk =
      stream.readChunk<std::vector<float>>([](const std::vector<float>& samples, double) { return samples; });
  ASSERT_TRUE(chunk.has_value());
  EXPECT_EQ((*chunk)[7999], 1.0f);
  EXPECT_EQ((*chunk)[8000], 0.0f);
  EXPECT_EQ((*chunk)[12000], 2.0f);

  AudioStream earlier(1.0, std::nullopt, 0.0, Chunking::useFixedSkip, Startup::waitForFullChunk);
  earlier.write(std::vector<float>(8000, 1.0f), 0.5);
  // This one claims to end at 0.75 s: it overwrites the newest 4000 samples.
  earlier.write(std::vector<float>(8000, 3.0f), 0.75);
  earlier.write(std::vector<float>(4000, 4.0f));
  auto overwritten = earlier.readChunkIfAvailable();
  ASSERT_TRUE(overwritten.has_value());
  EXPECT_EQ(overwritten->first[3999], 1.0f);
  EXPECT_EQ(overwritten->first[4000], 3.0f);
  EXPECT_EQ(overwritten->first[12000], 4.0f);
}

TEST(AudioStream, ConstructionChecksDurationSkipAndCapacity) {
  struct Case {
    double duration;
    std::optional<double> skip, capacity;
    AudioStreamError expected;
  };
  const Case cases[] = {
      {1.0, 1.5, std::nullopt, AudioStreamError::invalidChunkSkip},
      {0.00001, std::nullopt, std::nullopt, AudioStreamError::invalidChunkDuration},
      {1.0, 0.5, 0.9, AudioStreamError::bufferTooSmall},
  };
  for (const Case& c : cases) {
    try {
      AudioStream(c.duration, c.skip, 0.0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000.0,
                  c.capacity);
      ADD_FAILURE() << "constructed";
    } catch (const AudioStreamException& error) {
      EXPECT_EQ(error.code(), c.expected);
    }
  }
  AudioStream stream(1.0, 0.25, 0.0, Chunking::useFixedSkip, Startup::waitForFullChunk);
  EXPECT_EQ(stream.overlapSize(), 12000);
  EXPECT_DOUBLE_EQ(stream.overlapDuration(), 0.75);
}

TEST(AudioStream, ACallbackErrorStopsDeliveryAndUnbindingLeavesChunksForReaders) {
  AudioStream stream(0.5, std::nullopt, 0.0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000.0, 2.0);
  int calls = 0;
  stream.bind([&](const std::vector<float>&, double) {
    ++calls;
    throw std::runtime_error("listener failed");
  });
  EXPECT_THROW(stream.write(std::vector<float>(24000, 0.5f)), std::runtime_error);
  EXPECT_EQ(calls, 1);
  stream.unbind();
  EXPECT_TRUE(stream.hasNewChunk());
  std::deque<double> starts;
  while (auto chunk = stream.readChunkIfAvailable()) starts.push_back(chunk->second);
  EXPECT_THAT(starts, ::testing::ElementsAre(0.5, 1.0));

  std::vector<std::deque<float>> collections;
  stream.bind(std::function<void(std::deque<float>, double)>(
      [&](std::deque<float> chunk, double) { collections.push_back(std::move(chunk)); }));
  stream.write(std::vector<float>(8000, 0.25f));
  ASSERT_EQ(collections.size(), 1u);
  EXPECT_EQ(collections[0].size(), 8000u);
}

TEST(AudioStream, AsynchronousCallbacksRunAsTasksTheWriterDoesNotWaitFor) {
  tavrin::runtime::VirtualExecutor executor;
  AudioStream stream(0.5, std::nullopt, 0.0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000.0, 2.0);
  std::vector<double> starts;
  stream.bind(executor, [&](std::vector<float> chunk, double start) -> tavrin::runtime::Task<> {
    starts.push_back(start);
    if (chunk.size() != 8000) ADD_FAILURE() << chunk.size();
    throw std::runtime_error("not seen by the writer");
    co_return;
  });
  EXPECT_NO_THROW(stream.write(std::vector<float>(24000, 0.5f)));
  EXPECT_TRUE(starts.empty());
  executor.runUntilIdle();
  EXPECT_THAT(starts, ::testing::ElementsAre(0.0, 0.5, 1.0));
}

}  // namespace
}  // namespace vocalframe::foundation
