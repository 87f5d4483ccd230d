#include "speech/asr_decoder/Qwen3Generation.h"

#include <gtest/gtest.h>

#include "speech/testing/FakeQwen3Models.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::asr_decoder {
namespace {

using testing::FakeQwen3Models;
constexpr int32_t kStop = 151645;

class Qwen3GenerationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto folder = tavrin::testsupport::processSandbox() / "generation";
    fakes.addTo(runtime, folder);
    models = Qwen3AsrModels::load(folder, runtime);
  }
  GenerationResult run(int64_t promptLength, int64_t maxNewTokens,
                       const std::vector<std::vector<float>>& audio = {std::vector<float>(16, 0.25f)}) {
    std::vector<int32_t> prompt;
    for (int64_t i = 0; i < promptLength; ++i) prompt.push_back(static_cast<int32_t>(i));
    return generate(prompt, audio, maxNewTokens, *models.decoder, models.caches, logger);
  }

  foundation::FakeModelRuntime runtime;
  FakeQwen3Models fakes;
  Qwen3AsrModels models;
  foundation::AppLogger logger{"Vocalframe", "Qwen3AsrManager"};
};

TEST_F(Qwen3GenerationTest, PrefillThenOneStepPerTokenWithTheCacheWrittenAtTheFedPositions) {
  fakes.tokens = {11, 12, 11, kStop};
  const auto result = run(3, 100, {std::vector<float>(16, 0.5f), std::vector<float>(16, 1.5f)});
  EXPECT_EQ(result.ids, (std::vector<int32_t>{11, 12, 11}));
  EXPECT_FALSE(result.truncated);
  ASSERT_EQ(fakes.passes.size(), 4u);
  EXPECT_EQ(models.caches.capacity, 512);
  // Prefill: the whole prompt at positions 0 … 2 with the audio rows, into a fresh cache.
  const auto& prefill = fakes.passes[0];
  EXPECT_EQ(prefill.ids, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(prefill.positions, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(prefill.mask, (std::vector<int64_t>{1, 1, 1}));
  EXPECT_EQ(prefill.audio, (std::vector<float>{0.5f, 1.5f}));
  EXPECT_EQ(prefill.cacheSeen, std::vector<float>(512, 0.0f));
  // Steps: the last token at the next position, the audio rows again (the decoder gathers
  // from them on every pass), and the cache holding the rows of every pass before at the
  // positions that pass was fed.
  for (std::size_t k = 1; k < fakes.passes.size(); ++k) {
    const auto& step = fakes.passes[k];
    EXPECT_EQ(step.ids, (std::vector<int64_t>{result.ids[k - 1]}));
    EXPECT_EQ(step.positions, (std::vector<int64_t>{static_cast<int64_t>(2 + k)}));
    EXPECT_EQ(step.mask, (std::vector<int64_t>{1}));
    EXPECT_EQ(step.audio, (std::vector<float>{0.5f, 1.5f}));
    for (std::size_t p = 0; p < 3; ++p) EXPECT_EQ(step.cacheSeen[p], 1.0f) << k << "," << p;
    for (std::size_t p = 1; p < k; ++p)
      EXPECT_EQ(step.cacheSeen[2 + p], static_cast<float>(p + 1)) << k << "," << p;
    EXPECT_EQ(step.cacheSeen[2 + k], 0.0f) << k;
  }
}

// A decoder whose caches are half floats gets its rows written at their positions alike.
TEST_F(Qwen3GenerationTest, HalfFloatCachesAreWrittenAsTheyCome) {
  fakes.cacheType = foundation::TensorElementType::float16;
  const auto folder = tavrin::testsupport::processSandbox() / "generation-half";
  fakes.addTo(runtime, folder);
  models = Qwen3AsrModels::load(folder, runtime);
  EXPECT_EQ(models.caches.elementType, foundation::TensorElementType::float16);
  fakes.tokens = {11, 12, kStop};
  EXPECT_EQ(run(2, 10).ids, (std::vector<int32_t>{11, 12}));
  ASSERT_EQ(fakes.passes.size(), 3u);
  EXPECT_EQ(std::vector<float>(fakes.passes[2].cacheSeen.begin(), fakes.passes[2].cacheSeen.begin() + 5),
            (std::vector<float>{1, 1, 2, 0, 0}));
}

TEST_F(Qwen3GenerationTest, TheBudgetAndTheCacheBoundGeneration) {
  struct Case {
    const char* name;
    int64_t prompt, maxNew;
    std::deque<int32_t> tokens;
    std::size_t ids, passes;
    bool truncated;
  };
  const Case cases[] = {
      {"a stop first runs no step", 5, 10, {151643}, 0, 1, false},
      {"one new token: the prefill only", 5, 1, {11, 12}, 1, 1, false},
      {"the caller's budget ends it", 5, 3, {11, 11, 11, 11}, 3, 3, false},
      {"511 positions leave one", 511, 10, {11, 11}, 1, 1, true},
      {"the full cache cuts the transcript", 507, 10, {11, 11, 11, 11, 11, 11}, 5, 5, true},
      {"a stop at the last room is complete", 507, 10, {11, 11, 11, 11, kStop}, 4, 5, false},
  };
  for (const Case& c : cases) {
    fakes.passes.clear();
    fakes.tokens = c.tokens;
    const auto result = run(c.prompt, c.maxNew);
    EXPECT_EQ(result.ids.size(), c.ids) << c.name;
    EXPECT_EQ(fakes.passes.size(), c.passes) << c.name;
    EXPECT_EQ(result.truncated, c.truncated) << c.name;
  }
  EXPECT_EQ(fakes.passes.back().positions, (std::vector<int64_t>{510}));  // the last position there is
  for (const auto& [prompt, maxNew, text] :
       {std::tuple{int64_t{512}, int64_t{10},
                   "Generation failed: Prompt length 512 exceeds cache capacity 512"},
        std::tuple{int64_t{5}, int64_t{0}, "Generation failed: Prompt length 5 exceeds cache capacity 512"},
        std::tuple{int64_t{0}, int64_t{10}, "Generation failed: Empty prompt"}}) {
    try {
      run(prompt, maxNew);
      ADD_FAILURE() << text;
    } catch (const Qwen3AsrException& error) {
      EXPECT_STREQ(error.what(), text);
    }
  }
}

TEST(Qwen3DecodeTokensTest, TextAfterTheMarkerFromByteLevelPieces) {
  // U+0120 stands for the space byte, U+010A for a line feed; "\u00c3\u00a9" are the two
  // bytes of "é".
  const std::map<int64_t, std::string> vocabulary = {{1, "Hello"}, {2, "\u0120world"},  {3, "\u010A"},
                                                     {4, "caf"},   {5, "\u00c3\u00a9"}, {6, "\u00c3"},
                                                     {7, "!"}};
  struct Case {
    std::vector<int32_t> ids;
    std::string_view expected;
  };
  const Case cases[] = {
      {{1, 2}, "Hello world"},
      {{9, 151704, 1, 2, 3}, "Hello world"},  // the language prefix before the marker goes
      {{1, 151704}, ""},
      {{4, 5}, "caf\xC3\xA9"},
      {{1, 6, 7}, "Hello!"},   // a lone lead byte is no UTF-8: the ASCII of the pieces
      {{1, 99, 7}, "Hello!"},  // ids without a piece add nothing
      {{3, 1, 3}, "Hello"},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeTokens(c.ids, vocabulary), c.expected);
  // The 33rd stand-in character, U+0120, is byte 32.
  EXPECT_EQ(decodeTokens(std::vector<int32_t>{2}, vocabulary), "world");
}

}  // namespace
}  // namespace vocalframe::asr_decoder
