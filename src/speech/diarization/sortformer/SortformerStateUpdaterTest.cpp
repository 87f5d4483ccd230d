#include "speech/diarization/sortformer/SortformerStateUpdater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "speech/diarization/sortformer/SortformerError.h"

namespace vocalframe::diarization {
namespace {

constexpr int kDims = 512;

// `frames` embedding frames whose first value is their number from `first`.
std::vector<float> embeddingFrames(int frames, int first = 0) {
  std::vector<float> values(static_cast<std::size_t>(frames) * kDims, 0.0f);
  for (int f = 0; f < frames; ++f)
    values[static_cast<std::size_t>(f) * kDims] = static_cast<float>(first + f);
  return values;
}

std::vector<float> predictionsOf(int frames, float value) {
  return std::vector<float>(static_cast<std::size_t>(frames) * 4, value);
}

std::string failureText(const std::function<void()>& call) {
  try {
    call();
  } catch (const SortformerException& error) {
    return error.what();
  }
  return "no error";
}

TEST(SortformerError, Descriptions) {
  EXPECT_STREQ(SortformerException(SortformerError::modelLoadFailed, "x").what(),
               "Failed to load Sortformer model: x");
  EXPECT_STREQ(SortformerException(SortformerError::insufficientPredsLength, "y").what(),
               "Insufficient preds length: y");
  EXPECT_STREQ(SortformerException(SortformerError::notInitialized).what(),
               "Sortformer diarizer not initialized. Call initialize() first.");
  EXPECT_STREQ(SortformerException(SortformerError::invalidAudioData).what(), "Invalid audio data provided.");
}

class SortformerStateUpdaterTest : public ::testing::Test {
 protected:
  // One chunk of `core` frames with the given contexts; the model predicts `value` everywhere.
  StreamingUpdateResult feed(int core, int left = 1, int right = 7, float value = 0.9f) {
    const int frames = left + core + right;
    const int known = state.spkcacheLength + state.fifoLength;
    return updater.streamingUpdate(state, embeddingFrames(frames, next - left),
                                   predictionsOf(known + frames, value), left, right);
  }

  SortformerConfig config;
  SortformerStateUpdater updater{config};
  SortformerStreamingState state{config};
  int next = 0;
};

TEST_F(SortformerStateUpdaterTest, TheFirstChunkFillsTheFifo) {
  const auto result = feed(6, 0, 7);
  EXPECT_EQ(result.confirmedFrameCount(), 6);
  EXPECT_EQ(result.tentativeFrameCount(), 7);
  EXPECT_EQ(state.fifoLength, 6);
  EXPECT_EQ(*state.fifoPreds, result.confirmed);
  EXPECT_EQ(state.spkcacheLength, 0);
  EXPECT_FALSE(state.spkcachePreds.has_value());
}

TEST_F(SortformerStateUpdaterTest, FifoOverflowMovesAPeriodAndTheCacheIsCompressedToItsCapacity) {
  for (int chunk = 0; chunk < 6; ++chunk, next += 6) feed(6, chunk == 0 ? 0 : 1);
  EXPECT_EQ(state.fifoLength, 36);
  feed(6);  // 42 frames > 40: 31 move
  next += 6;
  EXPECT_EQ(state.fifoLength, 11);
  EXPECT_EQ(state.spkcacheLength, 31);
  EXPECT_EQ(state.spkcache[0], 0.0f);
  EXPECT_EQ(state.spkcache[30 * kDims], 30.0f);
  EXPECT_FALSE(state.spkcachePreds.has_value());
  while (state.spkcacheLength <= 188 && !state.spkcachePreds) {
    feed(6);
    next += 6;
  }
  EXPECT_EQ(state.spkcacheLength, 188);
  ASSERT_TRUE(state.spkcachePreds.has_value());
  EXPECT_EQ(state.spkcachePreds->size(), 188u * 4);
  EXPECT_LE(state.fifoLength, 40);
}

TEST_F(SortformerStateUpdaterTest, SilentPopsTeachTheMeanSilenceEmbedding) {
  SortformerStreamingState fresh(config);
  const auto embeddings = embeddingFrames(2, 4);
  std::vector<float> predictions{0.05f, 0.05f, 0.05f, 0.04f, 0.05f, 0.05f, 0.05f, 0.05f};  // 0.19, 0.2
  updater.updateSilenceProfile(fresh, embeddings, predictions, 2);
  EXPECT_EQ(fresh.silenceFrameCount, 1);
  EXPECT_EQ(fresh.meanSilenceEmbedding[0], 4.0f);
}

TEST_F(SortformerStateUpdaterTest, ACacheWithoutSpeechKeepsOnlySilenceSlots) {
  state.spkcacheLength = 200;
  state.spkcache = embeddingFrames(200);
  state.spkcachePreds = predictionsOf(200, 0.4f);
  state.meanSilenceEmbedding.assign(kDims, 7.0f);
  updater.compressSpkcache(state);
  EXPECT_EQ(state.spkcacheLength, 188);
  // Per speaker: 3 silence slots; every other slot is disabled and lands at the end.
  EXPECT_EQ(state.spkcache.size(), 188u * kDims);
  for (int slot = 0; slot < 188; ++slot)
    EXPECT_EQ(state.spkcache[static_cast<std::size_t>(slot) * kDims], 7.0f);
  EXPECT_EQ(*state.spkcachePreds, std::vector<float>(188 * 4, 0.0f));
}

TEST_F(SortformerStateUpdaterTest, CompressionGroupsTheChosenFramesBySpeaker) {
  // Speaker 0 talks in frames 0 to 99, speaker 1 in frames 100 to 199.
  state.spkcacheLength = 200;
  state.spkcache = embeddingFrames(200);
  std::vector<float> predictions(200 * 4, 0.01f);
  for (int f = 0; f < 200; ++f) predictions[static_cast<std::size_t>(f) * 4 + (f < 100 ? 0 : 1)] = 0.95f;
  state.spkcachePreds = predictions;
  updater.compressSpkcache(state);
  std::vector<float> firstValues;
  for (int slot = 0; slot < 188; ++slot)
    firstValues.push_back(state.spkcache[static_cast<std::size_t>(slot) * kDims]);
  // Speaker 1's boosts go to its 12 newest frames (frames beyond the capacity
  // gain a little) and frames 100 to 153. After the 12 silence slots and the
  // 132 boosted frames, the last 44 slots go to equal scores by flat index:
  // speaker 0's frames 66 to 99, then speaker 1's frames 154 to 163. The cache
  // holds speaker 0's 100 frames in time order, its 3 silence slots, speaker 1's
  // 76 frames, then the other silence slots.
  EXPECT_TRUE(std::is_sorted(firstValues.begin(), firstValues.begin() + 100));
  EXPECT_EQ(firstValues[99], 99.0f);
  EXPECT_EQ((*state.spkcachePreds)[100 * 4], 0.0f);
  EXPECT_EQ((*state.spkcachePreds)[102 * 4], 0.0f);
  EXPECT_EQ(firstValues[103], 100.0f);
  EXPECT_EQ(firstValues[166], 163.0f);
  EXPECT_EQ(firstValues[167], 188.0f);
  EXPECT_EQ(firstValues[178], 199.0f);
}

TEST_F(SortformerStateUpdaterTest, ShortOutputsFailWithTheirTexts) {
  feed(6, 0, 7);
  const auto predictionsFor = [](int frames) { return predictionsOf(frames, 0.5f); };
  // 6 FIFO frames known; a chunk of 1 + 6 + 7 frames.
  EXPECT_EQ(
      failureText([&] { updater.streamingUpdate(state, embeddingFrames(14), predictionsFor(5), 1, 7); }),
      "Insufficient preds length: Not enough predictions for FIFO in streaming update: 24 > 20");
  EXPECT_EQ(
      failureText([&] { updater.streamingUpdate(state, embeddingFrames(14), predictionsFor(10), 1, 7); }),
      "Insufficient preds length: Not enough predictions for chunk in streaming update: 52 > 40");
  EXPECT_EQ(
      failureText([&] { updater.streamingUpdate(state, embeddingFrames(14), predictionsFor(18), 1, 7); }),
      "Insufficient preds length: Not enough predictions for tentative predictions in streaming update: "
      "80 > 72");
  EXPECT_EQ(
      failureText([&] { updater.streamingUpdate(state, embeddingFrames(5), predictionsFor(30), 1, 7); }),
      "Insufficient chunk length: Not enough chunk embeddings for streaming update: 4096 > 2560");
  EXPECT_EQ(state.fifoLength, 6);
}

TEST(SortformerStateUpdater, SigmoidAndScores) {
  SortformerStateUpdater updater{SortformerConfig()};
  const auto values = SortformerStateUpdater::sigmoid(std::vector<float>{0, 100, -100});
  EXPECT_FLOAT_EQ(values[0], 0.5f);
  EXPECT_FLOAT_EQ(values[1], 1.0f);
  EXPECT_NEAR(values[2], 0.0f, 1e-6f);
  // score = ln max(x, .25) - ln(1 - min(x, .75)) + ln 2 + sum over speakers of ln(1 - min(x, .75)).
  const auto scores = updater.getLogPredScores(std::vector<float>{0.9f, 0.1f, 0.0f, 0.0f});
  const float sumB = std::log(0.25f) + std::log(0.9f);
  EXPECT_NEAR(scores[0], std::log(0.9f) - std::log(0.25f) + std::log(2.0f) + sumB, 1e-5f);
  EXPECT_NEAR(scores[1], std::log(0.25f) - std::log(0.9f) + std::log(2.0f) + sumB, 1e-5f);
}

}  // namespace
}  // namespace vocalframe::diarization
