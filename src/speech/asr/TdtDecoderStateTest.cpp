#include "speech/asr/TdtDecoderState.h"

#include <gtest/gtest.h>

#include "speech/asr/ASRError.h"
#include "speech/asr/EncoderFrameView.h"
#include "speech/foundation/ANEMemoryUtils.h"

namespace vocalframe::asr {
namespace {

using foundation::MultiArray;
using foundation::MultiArrayDataType;
using foundation::ZeroCopyFeatureProvider;

MultiArray filled(const std::vector<int64_t>& shape, float value,
                  MultiArrayDataType type = MultiArrayDataType::float32) {
  auto array = foundation::ANEMemoryUtils::createAlignedArray(shape, type, true);
  if (type == MultiArrayDataType::float32) {
    for (int64_t i = 0; i < array.count(); ++i) array.data<float>()[array.offsetOfElement(i)] = value;
  }
  return array;
}

float first(const MultiArray& array) { return array.data<float>()[0]; }

TEST(TdtDecoderStateTest, FreshStateIsZeroedWithNothingCarried) {
  const TdtDecoderState state;
  EXPECT_EQ(state.hiddenState().shape(), (std::vector<int64_t>{2, 1, 640}));
  EXPECT_EQ(state.cellState().dataType(), MultiArrayDataType::float32);
  EXPECT_TRUE(state.hasSameRecurrentValues(TdtDecoderState()));
  EXPECT_FALSE(state.lastToken || state.predictorOutput || state.timeJump);
}

TEST(TdtDecoderStateTest, UpdateMovesTheOutputsInWithoutTouchingTheInputsAndResetZeroesInPlace) {
  TdtDecoderState state;
  const TdtDecoderState copy = state;
  const MultiArray input = state.hiddenState();
  copyArrayElements(filled({2, 1, 640}, 3.0f), state.nextHiddenState());
  state.update(ZeroCopyFeatureProvider({{"h_out", state.nextHiddenState()}}));
  EXPECT_EQ(first(state.hiddenState()), 3.0f);
  EXPECT_EQ(first(copy.hiddenState()), 3.0f);  // every copy sees the newest values
  EXPECT_EQ(first(input), 0.0f);               // the step's input was never written
  EXPECT_EQ(first(state.cellState()), 0.0f);   // no "c_out": the cell state stays

  // An output in memory of its own is copied into the spare buffer.
  state.update(ZeroCopyFeatureProvider({{"c_out", filled({2, 1, 640}, 5.0f)}}));
  EXPECT_EQ(first(state.cellState()), 5.0f);

  state.lastToken = 4;
  state.timeJump = 2;
  state.predictorOutput = filled({1, 640, 1}, 1.0f);
  const MultiArray current = state.hiddenState();
  state.reset();
  EXPECT_EQ(state.hiddenState().dataPointer(), current.dataPointer());
  EXPECT_TRUE(state.hasSameRecurrentValues(TdtDecoderState()));
  EXPECT_FALSE(state.lastToken || state.predictorOutput || state.timeJump);
}

struct ViewCase {
  std::vector<int64_t> shape;
  int64_t validLength;
  MultiArrayDataType type;
  const char* error;  // nullptr: accepted
};

TEST(EncoderFrameViewTest, ChecksShapeBatchHiddenSizeFramesAndType) {
  const ViewCase cases[] = {
      {{1, 1024, 188}, 150, MultiArrayDataType::float32, nullptr},
      {{1, 188, 1024}, 150, MultiArrayDataType::float32, nullptr},
      {{1, 1024}, 1, MultiArrayDataType::float32, "Invalid encoder output shape: [1, 1024]"},
      {{2, 1024, 10}, 5, MultiArrayDataType::float32, "Unsupported batch dimension: 2"},
      {{1, 512, 10}, 5, MultiArrayDataType::float32, "Encoder hidden size mismatch: [1, 512, 10]"},
      {{1, 1024, 10}, 0, MultiArrayDataType::float32, "Encoder output has no frames"},
      {{1, 1024, 10}, 5, MultiArrayDataType::float16, "Unsupported encoder output type: float16"},
  };
  for (const auto& c : cases) {
    const auto array = filled(c.shape, 0.0f, c.type);
    if (c.error == nullptr) {
      const EncoderFrameView view(array, c.validLength);
      EXPECT_EQ(view.count(), 150);
      EXPECT_EQ(view.hiddenAxis(), c.shape[1] == 1024 ? 1 : 2);
      continue;
    }
    try {
      EncoderFrameView view(array, c.validLength);
      ADD_FAILURE() << c.error;
    } catch (const ASRException& error) {
      EXPECT_EQ(std::string(error.what()), std::string("ASR processing failed: ") + c.error);
    }
  }
}

TEST(EncoderFrameViewTest, CopiesOneFrameWhateverTheLayout) {
  for (const std::vector<int64_t>& shape :
       {std::vector<int64_t>{1, 1024, 12}, std::vector<int64_t>{1, 12, 1024}}) {
    auto array = filled(shape, 0.0f);
    const bool hiddenFirst = shape[1] == 1024;
    for (int64_t t = 0; t < 12; ++t) {
      for (int64_t h = 0; h < 1024; ++h) {
        const int64_t offset = hiddenFirst ? h * array.strides()[1] + t * array.strides()[2]
                                           : t * array.strides()[1] + h * array.strides()[2];
        array.data<float>()[offset] = static_cast<float>(t * 10000 + h);
      }
    }
    const EncoderFrameView view(array, 10);
    std::vector<float> destination(1024 * 16);
    view.copyFrame(9, destination.data(), 16);
    EXPECT_EQ(destination[0], 90000.0f);
    EXPECT_EQ(destination[1023 * 16], 91023.0f);
    EXPECT_THROW(view.copyFrame(10, destination.data(), 16), ASRException);
    EXPECT_THROW(view.copyFrame(-1, destination.data(), 16), ASRException);
  }
}

}  // namespace
}  // namespace vocalframe::asr
