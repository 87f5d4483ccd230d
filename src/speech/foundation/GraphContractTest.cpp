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

// Declared sizes are summed without overflow and held to the stated cap before anything
// is allocated: a product that wraps around must not pass as a small array.
TEST(GraphContract, ArraysMadeFromDeclaredShapesStayWithinTheCap) {
  constexpr int64_t kGiB = int64_t{1} << 30;
  constexpr int64_t kHuge = int64_t{1} << 32;
  struct Case {
    const char* name;
    std::vector<DeclaredArray> arrays;
    std::optional<std::string> refused;
  };
  const Case cases[] = {
      {"the published text model's caches", {{"state_0", f32, {2, 1, 1000, 16, 64}}}, std::nullopt},
      {"a size-0 state and a scalar", {{"state_1", f32, {0}}, {"state_2", i64, {}}}, std::nullopt},
      {"exactly the cap", {{"a", f32, {kGiB / 8}}, {"b", i64, {kGiB / 16}}}, std::nullopt},
      {"one byte-size element past the cap",
       {{"a", f32, {kGiB / 4}}, {"b", TensorElementType::boolean, {1}}},
       "g.onnx: \"b\" of shape [1] takes the graph's arrays past the 1024 MiB a graph may declare"},
      {"4 GiB declared",
       {{"cache", f32, {1, kGiB}}},
       "g.onnx: \"cache\" of shape [1, 1073741824] takes the graph's arrays past the 1024 MiB a graph may "
       "declare"},
      {"a product that overflows to zero bytes",
       {{"state_0", f32, {kHuge, kHuge, 4}}},
       "g.onnx: \"state_0\" of shape [4294967296, 4294967296, 4] takes the graph's arrays past the 1024 MiB "
       "a graph may declare"},
      {"a zero after an overflowing prefix",
       {{"state_0", f32, {kHuge, kHuge, 0}}},
       "g.onnx: \"state_0\" of shape [4294967296, 4294967296, 0] takes the graph's arrays past the 1024 "
       "MiB a graph may declare"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> refused;
    try {
      requireBoundedArrays(c.arrays, "g.onnx");
    } catch (const GraphContractMismatch& mismatch) {
      refused = mismatch.what();
    }
    EXPECT_EQ(refused, c.refused) << c.name;
  }
  EXPECT_EQ(denseByteCount({kHuge, kHuge}, f32), std::nullopt);
  EXPECT_EQ(denseByteCount({2, -1}, f32), std::nullopt);
  EXPECT_EQ(denseByteCount({3, 5}, i64), 120u);
}

}  // namespace
}  // namespace vocalframe::foundation
