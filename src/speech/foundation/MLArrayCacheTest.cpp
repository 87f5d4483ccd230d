#include "speech/foundation/MLArrayCache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/CapturingLogSink.h"
#include "speech/foundation/PackageError.h"

namespace vocalframe::foundation {
namespace {

using Shapes = std::vector<std::pair<std::vector<int64_t>, MultiArrayDataType>>;
constexpr auto kCacheF32 = MultiArrayDataType::float32;

class MLArrayCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLogger::setSystemLogSink(sink); }
  void TearDown() override { AppLogger::setSystemLogSink(tavrin::foundation::systemUnifiedLog()); }
  tavrin::foundation::CapturingLogSink sink;
};

TEST_F(MLArrayCacheTest, PrewarmedArraysComeBackLastInFirstOutThenNewOnes) {
  MLArrayCache cache;
  cache.prewarm({{{1, 240000}, kCacheF32}});
  EXPECT_THAT(sink.messages(), ::testing::ElementsAre("Pre-warming cache with 1 shapes"));
  const auto prewarmed = cache.cachedArrays({{1, 240000}, kCacheF32});
  ASSERT_EQ(prewarmed.size(), 5u);
  for (int i = 4; i >= 0; --i)
    EXPECT_EQ(cache.getArray({1, 240000}, kCacheF32).dataPointer(), prewarmed[i].dataPointer());
  const MultiArray fresh = cache.getArray({1, 240000}, kCacheF32);
  for (const auto& array : prewarmed) EXPECT_NE(fresh.dataPointer(), array.dataPointer());
  EXPECT_TRUE(cache.cachedArrays({{1, 240000}, kCacheF32}).empty());
}

TEST_F(MLArrayCacheTest, BudgetIsFivePerShapeAndAHundredInAll) {
  struct Case {
    int shapes;
    std::size_t perShape;
  };
  for (const Case& c : {Case{3, 5}, Case{30, 3}, Case{101, 0}}) {
    MLArrayCache cache;
    Shapes shapes;
    for (int i = 0; i < c.shapes; ++i) shapes.push_back({{1, i + 1}, kCacheF32});
    cache.prewarm(shapes);
    for (const auto& [shape, type] : shapes) EXPECT_EQ(cache.cachedArrays({shape, type}).size(), c.perShape);
  }
}

TEST_F(MLArrayCacheTest, KeysDifferByShapeOrderAndDataType) {
  MLArrayCache cache;
  cache.prewarm({{{2, 3}, MultiArrayDataType::float16}});
  EXPECT_TRUE(cache.cachedArrays({{3, 2}, MultiArrayDataType::float16}).empty());
  EXPECT_TRUE(cache.cachedArrays({{2, 3}, kCacheF32}).empty());
  EXPECT_EQ(cache.getArray({2, 3}, kCacheF32).dataType(), kCacheF32);
  EXPECT_EQ(cache.cachedArrays({{2, 3}, MultiArrayDataType::float16}).size(), 5u);
}

TEST_F(MLArrayCacheTest, AFailedShapeIsLoggedAndTheOthersArePrewarmed) {
  MLArrayCache cache;
  cache.prewarm({{{1, -4}, kCacheF32}, {{1, 8}, kCacheF32}});
  EXPECT_THAT(sink.messages(),
              ::testing::Contains(
                  "Failed to pre-warm shape [1, -4]: Model array allocation error: Invalid array shape"));
  EXPECT_TRUE(cache.cachedArrays({{1, -4}, kCacheF32}).empty());
  EXPECT_EQ(cache.cachedArrays({{1, 8}, kCacheF32}).size(), 5u);
  try {
    cache.getArray({1, -4}, kCacheF32);
    ADD_FAILURE() << "allocated an array of a negative shape";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.domain(), "ANEOptimizer");
    EXPECT_EQ(error.code(), -1);
  }
}

}  // namespace
}  // namespace vocalframe::foundation
