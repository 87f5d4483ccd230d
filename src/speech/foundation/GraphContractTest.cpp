#include "speech/foundation/GraphContract.h"

#include <gtest/gtest.h>

#include "speech/foundation/FakeModelRuntime.h"

namespace vocalframe::foundation {
namespace {

constexpr auto f32 = TensorElementType::float32;
constexpr auto i32 = TensorElementType::int32;
constexpr auto i64 = TensorElementType::int64;

// A model declaring x float32 [1, ?, 8] and n int32 [1] in, y float32 [1, 4] out.
MLModel declared() {
  static FakeModelRuntime runtime;
  runtime.addModel("m.onnx",
                   {{{"x", f32, {1, -1, 8}}, {"n", i32, {1}}}, {{"y", f32, {1, 4}}}, [](auto, auto) {}});
  return MLModel(runtime.loadModel("m.onnx", {}));
}

TEST(GraphContract, NamesTypesAndFixedDimensionsAreCheckedFreeOnesFitAnyLength) {
  struct Case {
    const char* name;
    ModelContract contract;
    std::optional<std::string> mismatch;
  };
  const Case cases[] = {
      {"all agree", {{{"x", f32, {{1, 64, 8}}}, {"n", i32, {{1}}}}, {{"y", f32, {{1, 4}}}}}, std::nullopt},
      {"a free expected length and an unchecked type",
       {{{"x", f32, {{1, -1, -1}}}, {"n", std::nullopt, std::nullopt}}, {}},
       std::nullopt},
      {"a missing input",
       {{{"audio", f32, std::nullopt}}, {}},
       "m.onnx has no input \"audio\" (it has: x, n)"},
      {"a missing output", {{}, {{"z", f32, std::nullopt}}}, "m.onnx has no output \"z\" (it has: y)"},
      {"another type", {{{"n", i64, {{1}}}}, {}}, "m.onnx: input \"n\" is int32, not int64"},
      {"another fixed dimension",
       {{}, {{"y", f32, {{1, 5}}}}},
       "m.onnx: output \"y\" has shape [1, 4], not [1, 5]"},
      {"another rank", {{{"x", f32, {{1, 8}}}}, {}}, "m.onnx: input \"x\" has shape [1, ?, 8], not [1, 8]"},
  };
  const MLModel model = declared();
  for (const Case& c : cases) EXPECT_EQ(contractMismatch(model, "m.onnx", c.contract), c.mismatch) << c.name;
}

}  // namespace
}  // namespace vocalframe::foundation
