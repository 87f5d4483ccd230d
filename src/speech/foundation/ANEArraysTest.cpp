#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "speech/diarization/DiarizerError.h"
#include "speech/foundation/ANEMemoryOptimizer.h"
#include "speech/foundation/ANEMemoryUtils.h"
#include "speech/foundation/ANEOptimizer.h"
#include "speech/foundation/Float16.h"

namespace vocalframe::foundation {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(ANEMemoryUtils, StridesPadTheInnermostRowAndBlocksAreAligned) {
  struct Case {
    std::vector<int64_t> shape, strides;
    std::size_t blockBytes;
  };
  const Case cases[] = {
      {{2, 3, 20}, {96, 32, 1}, 768},
      {{1, 640}, {640, 1}, 2560},
      {{5}, {1}, 64},
      {{1, 1024, 1}, {16384, 16, 1}, 65536},
      {{}, {}, 64},
      {{3, 16}, {16, 1}, 192},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ANEMemoryUtils::calculateOptimalStrides(c.shape), c.strides);
    MultiArray array = ANEMemoryUtils::createAlignedArray(c.shape, MultiArrayDataType::float32, true);
    EXPECT_EQ(array.strides(), c.strides);
    EXPECT_EQ(array.extentBytes(), c.blockBytes);
    EXPECT_TRUE(ANEMemoryUtils::isAligned(array));
  }
  EXPECT_EQ(ANEMemoryUtils::createAlignedArray({2, 3, 20}, MultiArrayDataType::float32, false).count(), 120);
}

TEST(ANEOptimizer, ViewsStayInsideTheirSource) {
  MultiArray source = ANEOptimizer::createAlignedArray({4, 16}, MultiArrayDataType::float32);
  for (int i = 0; i < 64; ++i) source.data<float>()[i] = static_cast<float>(i);
  MultiArray view = ANEOptimizer::createZeroCopyView(source, {16}, 48);
  EXPECT_EQ(view.data<float>()[0], 48.0f);
  EXPECT_EQ(view.dataPointer(), source.dataPointer() + 48 * 4);
  try {
    ANEOptimizer::createZeroCopyView(source, {17}, 48);
    ADD_FAILURE() << "a view one element too long was made";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.domain(), "ANEOptimizer");
    EXPECT_EQ(error.code(), -2);
    EXPECT_STREQ(error.what(), "View exceeds source array bounds");
  }
  // [8, 5] holds 40 elements but its padded rows span 8 x 16: past the end of the block.
  EXPECT_THROW(ANEOptimizer::createZeroCopyView(source, {8, 5}, 0), PlatformError);

  ANEMemoryOptimizer optimizer;
  EXPECT_EQ(optimizer.createZeroCopyView(source, {64}, 0).count(), 64);
  try {
    optimizer.createZeroCopyView(source, {2}, 63);
    ADD_FAILURE() << "a view one element too long was made";
  } catch (const diarization::DiarizerException& error) {
    EXPECT_EQ(error.code(), diarization::DiarizerError::invalidArrayBounds);
  }
  EXPECT_THROW(ANEMemoryUtils::createZeroCopyView(source, 1, {64}), ANEMemoryUtils::ANEMemoryException);
}

TEST(Float16, ConversionRoundsToNearestEven) {
  struct Case {
    float value;
    uint16_t half;
  };
  const Case cases[] = {
      {1.0f, 0x3c00},          {-2.0f, 0xc000},           {65504.0f, 0x7bff},
      {65520.0f, 0x7c00},      {1e-8f, 0x0000},           {5.9604645e-8f, 0x0001},
      {6.1035156e-5f, 0x0400}, {1.0f + 0x1p-11f, 0x3c00}, {1.0f + 0x3p-11f, 0x3c02},
      {0.1f, 0x2e66},          {-0.0f, 0x8000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(floatToHalf(c.value), c.half) << c.value;
    if (c.half != 0x7c00 && c.half != 0) {
      EXPECT_NEAR(halfToFloat(c.half), c.value, std::abs(c.value) * 1e-3f);
    }
  }
  EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(std::numeric_limits<float>::quiet_NaN()))));
}

TEST(ANEOptimizer, Float16ConversionGoesRowByRowOverPaddedArrays) {
  MultiArray source = ANEOptimizer::createAlignedArray({2, 3, 20}, MultiArrayDataType::float32);
  for (int64_t i = 0; i < source.count(); ++i)
    source.data<float>()[source.offsetOfElement(i)] = static_cast<float>(i) * 0.5f;
  MultiArray half = ANEOptimizer::convertToFloat16(source);
  EXPECT_EQ(half.dataType(), MultiArrayDataType::float16);
  EXPECT_EQ(half.shape(), source.shape());
  for (int64_t i = 0; i < source.count(); ++i) {
    ASSERT_EQ(halfToFloat(half.data<uint16_t>()[half.offsetOfElement(i)]), static_cast<float>(i) * 0.5f) << i;
  }
  for (auto type : {MultiArrayDataType::float16, MultiArrayDataType::int32}) {
    try {
      ANEOptimizer::convertToFloat16(ANEOptimizer::createAlignedArray({4}, type));
      ADD_FAILURE() << "converted a non-float32 array";
    } catch (const PlatformError& error) {
      EXPECT_EQ(error.code(), -3);
      EXPECT_STREQ(error.what(), "Input must be float32");
    }
  }
}

TEST(ANEMemoryOptimizer, PoolReturnsTheSameBufferUntilShapeOrTypeChanges) {
  ANEMemoryOptimizer optimizer;
  MultiArray first = optimizer.getPooledBuffer("waveform", {1, 160000}, MultiArrayDataType::float32);
  EXPECT_EQ(optimizer.getPooledBuffer("waveform", {1, 160000}, MultiArrayDataType::float32).dataPointer(),
            first.dataPointer());
  MultiArray reshaped = optimizer.getPooledBuffer("waveform", {1, 16000}, MultiArrayDataType::float32);
  EXPECT_NE(reshaped.dataPointer(), first.dataPointer());
  MultiArray retyped = optimizer.getPooledBuffer("waveform", {1, 16000}, MultiArrayDataType::float16);
  EXPECT_NE(retyped.dataPointer(), reshaped.dataPointer());
  EXPECT_EQ(optimizer.getPooledBuffer("waveform", {1, 16000}, MultiArrayDataType::float16).dataPointer(),
            retyped.dataPointer());
  EXPECT_EQ(retyped.data<uint16_t>()[0], 0);
  optimizer.preallocateBuffer("mask", {1, 589}, MultiArrayDataType::float32);
  MultiArray mask = optimizer.getPooledBuffer("mask", {1, 589}, MultiArrayDataType::float32);
  optimizer.clearBufferPool();
  EXPECT_NE(optimizer.getPooledBuffer("mask", {1, 589}, MultiArrayDataType::float32).dataPointer(),
            mask.dataPointer());
}

TEST(ANEMemoryOptimizer, OptimizedCopyFillsFromTheOffset) {
  ANEMemoryOptimizer optimizer;
  const std::vector<float> samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (bool zeroFill : {false, true}) {
    MultiArray destination = optimizer.createAlignedArray({16}, MultiArrayDataType::float32);
    std::fill_n(destination.data<float>(), 16, -1.0f);
    optimizer.optimizedCopy(samples, destination, 4, zeroFill);
    const float tail = zeroFill ? 0.0f : -1.0f;
    EXPECT_THAT(std::vector<float>(destination.data<float>(), destination.data<float>() + 16),
                ElementsAre(-1, -1, -1, -1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, tail, tail));
  }
  MultiArray half = optimizer.createAlignedArray({16}, MultiArrayDataType::float16);
  optimizer.optimizedCopy(samples, half, 0, true);
  EXPECT_THAT(std::vector<uint16_t>(half.data<uint16_t>(), half.data<uint16_t>() + 16), ::testing::Each(0));

  // Padded rows: the samples land on their elements, never in the padding.
  MultiArray padded = optimizer.createAlignedArray({2, 5}, MultiArrayDataType::float32);
  optimizer.optimizedCopy(samples, padded, 0, false);
  EXPECT_EQ(padded.data<float>()[16], 6.0f);
  EXPECT_EQ(padded.data<float>()[5], 0.0f);
}

TEST(FeatureProviders, ChainPassesAnOutputOnUnderANewName) {
  MultiArray a = ANEOptimizer::createAlignedArray({2}, MultiArrayDataType::float32);
  MultiArray b = ANEOptimizer::createAlignedArray({3}, MultiArrayDataType::float32);
  ZeroCopyFeatureProvider source({{"encoder_output", a}});
  EXPECT_FALSE(ZeroCopyFeatureProvider::chain(source, "missing", "x").has_value());
  auto chained = ZeroCopyFeatureProvider::chain(source, "encoder_output", "encoder");
  ASSERT_TRUE(chained.has_value());
  EXPECT_THAT(chained->featureNames(), ElementsAre("encoder"));
  EXPECT_EQ(chained->featureValue("encoder")->dataPointer(), a.dataPointer());

  auto diarizer = ZeroCopyDiarizerFeatureProvider::chain(source, "encoder_output", "mask",
                                                         {{"mask", b}, {"waveform", b}});
  ASSERT_TRUE(diarizer.has_value());
  EXPECT_EQ(diarizer->featureValue("mask")->dataPointer(), a.dataPointer());
  EXPECT_EQ(diarizer->featureValue("waveform")->dataPointer(), b.dataPointer());

  ANEMemoryOptimizer optimizer;
  auto providers = optimizer.createBatchProviders({a, b, a}, {b, a});
  ASSERT_EQ(providers.size(), 2u);
  EXPECT_THAT(providers[1].featureNames(), ElementsAre("mask", "waveform"));
  EXPECT_EQ(providers[1].featureValue("waveform")->dataPointer(), b.dataPointer());
}

}  // namespace
}  // namespace vocalframe::foundation
