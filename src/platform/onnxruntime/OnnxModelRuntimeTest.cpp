#include "platform/onnxruntime/OnnxModelRuntime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <optional>

#include "platform/onnxruntime/OnnxGraph.h"
#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinyOnnxModels.h"
#include "speech/foundation/ANEOptimizer.h"
#include "speech/foundation/Float16.h"
#include "speech/foundation/MLModel.h"
#include "speech/testing/Files.h"

namespace vocalframe::platform::testing {
namespace {

using foundation::LoadedModel;
using foundation::ModelOptions;
using foundation::ModelRuntimeError;
using foundation::ModelRuntimeException;
using foundation::TensorElementType;
using foundation::TensorInput;
using foundation::TensorOutput;
using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::Pointwise;

template <typename T>
TensorInput in(const std::string& name, TensorElementType type, std::vector<int64_t> shape,
               const std::vector<T>& data) {
  return {name, type, std::move(shape), data.data(), data.size() * sizeof(T)};
}

template <typename T>
TensorOutput out(const std::string& name, TensorElementType type, std::vector<int64_t> shape,
                 std::vector<T>& data) {
  return {name, type, std::move(shape), data.data(), data.size() * sizeof(T)};
}

constexpr auto kF32 = TensorElementType::float32;

// The LSTM of writeLstmStep worked out by hand, one step at a time.
struct LstmReference {
  std::array<float, 3> h{};
  std::array<float, 3> c{};

  static float sigmoid(float v) { return 1.0f / (1.0f + std::exp(-v)); }

  void step(float x0, float x1) {
    std::array<float, 12> gate{};
    for (int g = 0; g < 12; ++g) {
      gate[g] = kLstmW[g * 2] * x0 + kLstmW[g * 2 + 1] * x1 + kLstmB[g] + kLstmB[12 + g];
      for (int k = 0; k < 3; ++k) gate[g] += kLstmR[g * 3 + k] * h[k];
    }
    for (int k = 0; k < 3; ++k) {
      const float i = sigmoid(gate[k]);
      const float o = sigmoid(gate[3 + k]);
      const float f = sigmoid(gate[6 + k]);
      const float cell = std::tanh(gate[9 + k]);
      c[k] = f * c[k] + i * cell;
      h[k] = o * std::tanh(c[k]);
    }
  }
};

TEST_F(OnnxRuntimeTest, MatMulSoftmaxMatchesTheClosedForm) {
  writeMatMulSoftmax(folder / "m.onnx");
  auto model = runtime->loadModel(folder / "m.onnx", {});
  ASSERT_EQ(model->inputDescriptions().size(), 1u);
  EXPECT_EQ(model->inputDescriptions()[0].name, "x");
  EXPECT_THAT(model->inputDescriptions()[0].shape, ElementsAre(-1, 2));
  EXPECT_THAT(model->outputDescriptions()[0].shape, ElementsAre(-1, 3));

  const std::vector<float> x = {1, 2, 0, -1};
  std::vector<float> y(6, -1.0f);
  const TensorInput inputs[] = {in("x", kF32, {2, 2}, x)};
  const TensorOutput outputs[] = {out("y", kF32, {2, 3}, y)};
  model->run(inputs, outputs);

  // Row (1, 2) gives logits (1, 2, 3); row (0, -1) gives (0, -1, -1).
  const double e = std::exp(1.0);
  const double z1 = e + e * e + e * e * e;
  const double z2 = 1.0 + 2.0 / e;
  EXPECT_THAT(y, Pointwise(FloatNear(1e-6f),
                           std::vector<float>{float(e / z1), float(e * e / z1), float(e * e * e / z1),
                                              float(1.0 / z2), float(1.0 / e / z2), float(1.0 / e / z2)}));
}

struct LstmRun {
  std::vector<float> y, h, c;
};

LstmRun runLstm(LoadedModel& model, const std::vector<float>& x, const std::vector<float>& h0,
                const std::vector<float>& c0) {
  const auto steps = static_cast<int64_t>(x.size() / 2);
  LstmRun result{std::vector<float>(steps * 3), std::vector<float>(3), std::vector<float>(3)};
  const TensorInput inputs[] = {in("x", kF32, {steps, 1, 2}, x), in("h0", kF32, {1, 1, 3}, h0),
                                in("c0", kF32, {1, 1, 3}, c0)};
  const TensorOutput outputs[] = {out("y", kF32, {steps, 1, 1, 3}, result.y),
                                  out("hN", kF32, {1, 1, 3}, result.h), out("cN", kF32, {1, 1, 3}, result.c)};
  model.run(inputs, outputs);
  return result;
}

TEST_F(OnnxRuntimeTest, LstmStepCarriesItsStateLikeTheReference) {
  writeLstmStep(folder / "lstm.onnx");
  auto model = runtime->loadModel(folder / "lstm.onnx", {});
  const std::vector<float> x = {0.5f, -1.0f, 0.25f, 0.75f, -0.5f, 0.1f, 1.0f, 1.0f};
  const std::vector<float> zero(3, 0.0f);

  LstmRun whole = runLstm(*model, x, zero, zero);
  LstmReference reference;
  for (std::size_t t = 0; t < 4; ++t) {
    reference.step(x[t * 2], x[t * 2 + 1]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(whole.y[t * 3 + k], reference.h[k], 1e-5f) << "step " << t;
  }
  EXPECT_THAT(whole.h,
              Pointwise(FloatNear(1e-5f), std::vector<float>(reference.h.begin(), reference.h.end())));
  EXPECT_THAT(whole.c,
              Pointwise(FloatNear(1e-5f), std::vector<float>(reference.c.begin(), reference.c.end())));

  // Two halves with the state handed from the first to the second equal one pass.
  LstmRun first = runLstm(*model, {x.begin(), x.begin() + 4}, zero, zero);
  LstmRun second = runLstm(*model, {x.begin() + 4, x.end()}, first.h, first.c);
  EXPECT_THAT(second.h, Pointwise(FloatNear(1e-6f), whole.h));
  EXPECT_THAT(second.c, Pointwise(FloatNear(1e-6f), whole.c));
  EXPECT_THAT(second.y, Pointwise(FloatNear(1e-6f), std::vector<float>(whole.y.begin() + 6, whole.y.end())));
}

TEST_F(OnnxRuntimeTest, FreeDimensionsTakeAnyLength) {
  writeRowMean(folder / "mean.onnx");
  auto model = runtime->loadModel(folder / "mean.onnx", {.intraOpThreads = 4});
  struct Case {
    int64_t rows, columns;
  };
  for (const Case& c : {Case{1, 1}, Case{2, 5}, Case{3, 17}, Case{1, 4000}}) {
    std::vector<float> x(static_cast<std::size_t>(c.rows * c.columns));
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] = static_cast<float>(i % static_cast<std::size_t>(c.columns));
    std::vector<float> mean(static_cast<std::size_t>(c.rows), -1.0f);
    const TensorInput inputs[] = {in("x", kF32, {c.rows, c.columns}, x)};
    const TensorOutput outputs[] = {out("mean", kF32, {c.rows}, mean)};
    model->run(inputs, outputs);
    // Each row holds 0 ... columns - 1.
    const float expected = static_cast<float>(c.columns - 1) / 2.0f;
    for (float m : mean) EXPECT_NEAR(m, expected, 1e-3f) << c.rows << "x" << c.columns;
  }
}

// x [N] -> positions int64 [1, K], the indices of x's non-zero values (K is
// known only after the run), and doubled [N] = 2x.
void writeNonZeroPositions(const std::filesystem::path& file) {
  namespace graph = onnxgraph;
  graph::Graph g;
  g.input("x", graph::kFloat, {-1});
  g.output("positions", graph::kInt64, {1, -1});
  g.output("doubled", graph::kFloat, {-1});
  g.floats("two", {}, {2.0f});
  g.node("NonZero", {"x"}, {"positions"});
  g.node("Mul", {"x", "two"}, {"doubled"});
  g.write(file);
}

TEST_F(OnnxRuntimeTest, OutputsOfUnknownLengthAreAllocatedByTheRuntime) {
  writeNonZeroPositions(folder / "nonzero.onnx");
  auto model = runtime->loadModel(folder / "nonzero.onnx", {});
  EXPECT_THAT(model->outputDescriptions()[0].shape, ElementsAre(1, -1));
  struct Case {
    std::vector<float> x;
    std::vector<int64_t> positions;
  };
  const Case cases[] = {{{0, 3, 0, -1, 5}, {1, 3, 4}}, {{0, 0}, {}}, {{7}, {0}}, {{}, {}}};
  for (const Case& c : cases) {
    foundation::AllocatedTensor positions;
    std::vector<float> doubled(c.x.size(), -1.0f);
    const TensorInput inputs[] = {in("x", kF32, {static_cast<int64_t>(c.x.size())}, c.x)};
    const TensorOutput outputs[] = {
        TensorOutput::allocatedBy("positions", TensorElementType::int64, positions),
        out("doubled", kF32, {static_cast<int64_t>(c.x.size())}, doubled)};
    model->run(inputs, outputs);
    const auto count = static_cast<int64_t>(c.positions.size());
    ASSERT_THAT(positions.shape, ElementsAre(1, count));
    EXPECT_EQ(positions.elementType, TensorElementType::int64);
    EXPECT_EQ(positions.byteCount, c.positions.size() * sizeof(int64_t));
    EXPECT_EQ(std::vector<int64_t>(positions.as<int64_t>(), positions.as<int64_t>() + count), c.positions);
    for (std::size_t i = 0; i < c.x.size(); ++i) EXPECT_EQ(doubled[i], 2.0f * c.x[i]);
  }

  // Through the model arrays: a free output without a backing comes back with its
  // shape, and outlives the model that made it.
  std::optional<foundation::MultiArray> kept;
  {
    foundation::MLModel arrays(std::move(model));
    const std::vector<float> x = {1, 0, 2};
    auto array = foundation::ANEOptimizer::createAlignedArray({3}, foundation::MultiArrayDataType::float32);
    std::copy(x.begin(), x.end(), array.data<float>());
    auto result = arrays.prediction(foundation::ZeroCopyFeatureProvider({{"x", array}}));
    kept = result.featureValue("positions");
    EXPECT_THAT(result.featureValue("doubled")->shape(), ElementsAre(3));
  }
  ASSERT_TRUE(kept.has_value());
  EXPECT_THAT(kept->shape(), ElementsAre(1, 2));
  EXPECT_EQ(kept->data<int64_t>()[0], 0);
  EXPECT_EQ(kept->data<int64_t>()[1], 2);

  // A run the graph refuses hands nothing back.
  auto again = runtime->loadModel(folder / "nonzero.onnx", {});
  const std::vector<float> x = {1, 2};
  std::vector<float> wrong(5);
  foundation::AllocatedTensor none;
  const TensorInput inputs[] = {in("x", kF32, {2}, x)};
  const TensorOutput outputs[] = {TensorOutput::allocatedBy("positions", TensorElementType::int64, none),
                                  out("doubled", kF32, {5}, wrong)};
  EXPECT_THROW(again->run(inputs, outputs), ModelRuntimeException);
  EXPECT_EQ(none.data, nullptr);
}

TEST_F(OnnxRuntimeTest, IntegerAndHalfFloatTensorsKeepTheirValues) {
  writeMixedTypes(folder / "mixed.onnx");
  auto model = runtime->loadModel(folder / "mixed.onnx", {});
  const std::vector<int32_t> a = {1, -2, 100000};
  const std::vector<int64_t> b = {10, 20, 5000000000LL};
  std::vector<uint16_t> c;
  for (float v : {0.5f, -0.25f, 3.0f}) c.push_back(foundation::floatToHalf(v));
  std::vector<float> sum(3);
  std::vector<uint16_t> half(3);
  const TensorInput inputs[] = {in("a", TensorElementType::int32, {3}, a),
                                in("b", TensorElementType::int64, {3}, b),
                                in("c", TensorElementType::float16, {3}, c)};
  const TensorOutput outputs[] = {out("sum", kF32, {3}, sum),
                                  out("half", TensorElementType::float16, {3}, half)};
  model->run(inputs, outputs);
  EXPECT_THAT(sum, ElementsAre(11.5f, 17.75f, 5000100000.0f));
  EXPECT_EQ(foundation::halfToFloat(half[0]), 11.5f);
  EXPECT_EQ(foundation::halfToFloat(half[1]), 17.75f);
  EXPECT_TRUE(std::isinf(foundation::halfToFloat(half[2])));
}

TEST_F(OnnxRuntimeTest, OnlyTheOutputsAskedForAreWritten) {
  writeLstmStep(folder / "lstm.onnx");
  auto model = runtime->loadModel(folder / "lstm.onnx", {});
  const std::vector<float> x = {0.5f, -1.0f}, zero(3, 0.0f);
  std::vector<float> h(3, 9.0f);
  const TensorInput inputs[] = {in("x", kF32, {1, 1, 2}, x), in("h0", kF32, {1, 1, 3}, zero),
                                in("c0", kF32, {1, 1, 3}, zero)};
  const TensorOutput outputs[] = {out("hN", kF32, {1, 1, 3}, h)};
  model->run(inputs, outputs);
  LstmReference reference;
  reference.step(0.5f, -1.0f);
  EXPECT_THAT(h, Pointwise(FloatNear(1e-5f), std::vector<float>(reference.h.begin(), reference.h.end())));
}

TEST_F(OnnxRuntimeTest, APaddedArrayReachesTheModelIntact) {
  writeDoubler(folder / "doubler.onnx");
  foundation::MLModel model(runtime->loadModel(folder / "doubler.onnx", {}));
  using foundation::MultiArrayDataType;
  auto x = foundation::ANEOptimizer::createAlignedArray({1, 1024, 1}, MultiArrayDataType::float32);
  auto y = foundation::ANEOptimizer::createAlignedArray({1, 1024, 1}, MultiArrayDataType::float32);
  ASSERT_EQ(x.strides(), (std::vector<int64_t>{16384, 16, 1}));
  for (int i = 0; i < 1024; ++i) {
    x.data<float>()[i * 16] = static_cast<float>(i) - 512.0f;
    for (int pad = 1; pad < 16; ++pad) x.data<float>()[i * 16 + pad] = 1e9f;
  }
  foundation::PredictionOptions options;
  options.outputBackings.emplace("y", y);
  model.prediction(foundation::ZeroCopyFeatureProvider({{"x", x}}), options);
  for (int i = 0; i < 1024; ++i)
    ASSERT_EQ(y.data<float>()[i * 16], 2.0f * (static_cast<float>(i) - 512.0f)) << i;
}

TEST_F(OnnxRuntimeTest, FaultsAreReportedAsTypedErrors) {
  writeMatMulSoftmax(folder / "m.onnx");
  auto model = runtime->loadModel(folder / "m.onnx", {});
  std::vector<float> x = {1, 2}, y(3), wide(4);
  const std::vector<int32_t> integers = {1, 2};
  struct Case {
    const char* what;
    TensorInput input;
    TensorOutput output;
    ModelRuntimeError expected;
  };
  const Case cases[] = {
      {"unknown input name", in("z", kF32, {1, 2}, x), out("y", kF32, {1, 3}, y),
       ModelRuntimeError::unknownInput},
      {"unknown output name", in("x", kF32, {1, 2}, x), out("q", kF32, {1, 3}, y),
       ModelRuntimeError::unknownOutput},
      {"wrong element type", in("x", TensorElementType::int32, {1, 2}, integers), out("y", kF32, {1, 3}, y),
       ModelRuntimeError::elementTypeMismatch},
      {"wrong rank", in("x", kF32, {2}, x), out("y", kF32, {1, 3}, y), ModelRuntimeError::shapeMismatch},
      {"wrong fixed dimension", in("x", kF32, {2, 1}, x), out("y", kF32, {1, 3}, y),
       ModelRuntimeError::shapeMismatch},
      {"buffer smaller than its shape", in("x", kF32, {2, 2}, x), out("y", kF32, {2, 3}, y),
       ModelRuntimeError::bufferSizeMismatch},
      {"output over the input",
       in("x", kF32, {1, 2}, x),
       {"y", kF32, {1, 3}, x.data(), 12},
       ModelRuntimeError::outputAliasesInput},
      {"output buffer smaller than its shape", in("x", kF32, {1, 2}, x), out("y", kF32, {2, 3}, wide),
       ModelRuntimeError::bufferSizeMismatch},
  };
  for (const Case& c : cases) {
    try {
      model->run({&c.input, 1}, {&c.output, 1});
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ModelRuntimeException& error) {
      EXPECT_EQ(error.code(), c.expected) << c.what << ": " << error.what();
    }
  }
  // A call that passes every check but that the graph cannot satisfy fails in the runtime.
  std::vector<float> tooMany(6);
  const TensorInput input = in("x", kF32, {1, 2}, x);
  const TensorOutput output = out("y", kF32, {2, 3}, tooMany);
  try {
    model->run({&input, 1}, {&output, 1});
    ADD_FAILURE() << "no error for an output of the wrong length";
  } catch (const ModelRuntimeException& error) {
    EXPECT_EQ(error.code(), ModelRuntimeError::predictionFailed);
    EXPECT_THAT(error.what(), ::testing::HasSubstr("y"));
  }
  try {
    model->run({}, {&output, 1});
    ADD_FAILURE() << "no error for a missing input";
  } catch (const ModelRuntimeException& error) {
    EXPECT_EQ(error.code(), ModelRuntimeError::missingInput);
  }
}

// Only a file the runtime cannot parse is refused (the one failure a fresh download mends).
TEST_F(OnnxRuntimeTest, OnlyFilesThatDoNotParseAreRefused) {
  std::ofstream(folder / "corrupt.onnx", std::ios::binary) << "this is no model";
  std::ofstream(folder / "empty.onnx", std::ios::binary);
  std::filesystem::create_directories(folder / "folder.onnx");
  writeMatMulSoftmax(folder / "whole.onnx");
  const std::string whole = vocalframe::testing::readWholeFile(folder / "whole.onnx");
  std::ofstream(folder / "truncated.onnx", std::ios::binary) << whole.substr(0, whole.size() / 2);
  writeUnknownOperator(folder / "unknown-operator.onnx");
  writeExternalWeights(folder / "external.onnx", "external.onnx.data");
  struct Case {
    const char* file;
    ModelRuntimeError expected;
  };
  for (const Case& c : {Case{"corrupt.onnx", ModelRuntimeError::modelRefused},
                        Case{"empty.onnx", ModelRuntimeError::modelRefused},
                        Case{"truncated.onnx", ModelRuntimeError::modelRefused},
                        Case{"unknown-operator.onnx", ModelRuntimeError::unsupportedModel},
                        Case{"external.onnx", ModelRuntimeError::externalDataMissing},
                        Case{"absent.onnx", ModelRuntimeError::modelFileMissing},
                        Case{"folder.onnx", ModelRuntimeError::modelFileMissing}}) {
    try {
      runtime->loadModel(folder / c.file, {});
      ADD_FAILURE() << c.file << " loaded";
    } catch (const ModelRuntimeException& error) {
      EXPECT_EQ(error.code(), c.expected) << c.file << ": " << error.what();
      EXPECT_THAT(error.what(), ::testing::HasSubstr(c.file));
    }
  }
}

// x of any shape passed through to outputs of the fixed shapes given, as a hostile file
// declares them: a call would make each output at its declared size whatever x holds.
void writeFixedOutputs(const std::filesystem::path& file,
                       const std::vector<std::pair<std::string, std::vector<int64_t>>>& outputs) {
  namespace graph = onnxgraph;
  graph::Graph g;
  auto* input = g.graph->add_input();
  input->set_name("x");
  input->mutable_type()->mutable_tensor_type()->set_elem_type(graph::kFloat);
  for (const auto& [name, dims] : outputs) {
    auto* output = g.graph->add_output();
    output->set_name(name);
    auto* tensor = output->mutable_type()->mutable_tensor_type();
    tensor->set_elem_type(graph::kFloat);
    for (const int64_t d : dims) tensor->mutable_shape()->add_dim()->set_dim_value(d);
    g.node("Identity", {"x"}, {name});
  }
  g.write(file);
}

// Fixed output shapes are held to the bound on declared arrays at load, their sizes worked
// out without overflow, so a file cannot make every call zero-fill gigabytes or fail with an
// untyped allocation error: nothing of the declared size is ever allocated.
TEST_F(OnnxRuntimeTest, FixedOutputsPastTheBoundAreRefusedAtLoad) {
  constexpr int64_t kHuge = int64_t{1} << 32;
  struct Case {
    const char* file;
    std::vector<std::pair<std::string, std::vector<int64_t>>> outputs;
    std::optional<std::string> refused;  // the output named
  };
  const Case cases[] = {
      {"predictions.onnx", {{"preds", {1, 100'000'000, 4}}}, "\"preds\" of shape [1, 100000000, 4]"},
      {"audio-frame.onnx", {{"audio_frame", {1, 1, int64_t{1} << 40}}}, "\"audio_frame\""},
      {"state.onnx", {{"frame", {1, 8}}, {"state_out", {1, 300'000'000}}}, "\"state_out\""},
      {"overflow.onnx", {{"y", {kHuge, kHuge, 4}}}, "\"y\" of shape [4294967296, 4294967296, 4]"},
      {"together.onnx", {{"a", {150'000'000}}, {"b", {150'000'000}}}, "\"b\""},
      {"small.onnx", {{"y", {1, 8}}, {"z", {0}}}, std::nullopt},
  };
  for (const Case& c : cases) {
    writeFixedOutputs(folder / c.file, c.outputs);
    try {
      const auto model = runtime->loadModel(folder / c.file, {});
      EXPECT_FALSE(c.refused) << c.file << " loaded";
      EXPECT_EQ(model->outputDescriptions().size(), c.outputs.size()) << c.file;
    } catch (const ModelRuntimeException& error) {
      ASSERT_TRUE(c.refused) << c.file << ": " << error.what();
      EXPECT_EQ(error.code(), ModelRuntimeError::outputsTooLarge) << c.file << ": " << error.what();
      EXPECT_THAT(error.what(), ::testing::HasSubstr((folder / c.file).string() + ": " + *c.refused));
      EXPECT_THAT(error.what(), ::testing::HasSubstr("past the 1024 MiB a graph may declare"));
    }
  }
}

// What the runtime says when a sound file cannot be loaded, as it words it.
TEST(OnnxSessionFailure, LackOfMemoryAndMissingPiecesAreNoDamage) {
  struct Case {
    ort::OrtErrorCode code;
    const char* message;
    bool fileExists;
    ModelRuntimeError expected;
  };
  const Case cases[] = {
      {ort::ORT_RUNTIME_EXCEPTION, "std::bad_alloc", true, ModelRuntimeError::outOfMemory},
      {ort::ORT_FAIL, "Failed to allocate memory for requested buffer of size 83886080", true,
       ModelRuntimeError::outOfMemory},
      {ort::ORT_INVALID_GRAPH, "This is an invalid model. Error: No Op registered for Frobnicate", true,
       ModelRuntimeError::unsupportedModel},
      {ort::ORT_NOT_IMPLEMENTED, "Could not find an implementation for X(1) node with name ''", true,
       ModelRuntimeError::unsupportedModel},
      {ort::ORT_FAIL, "External data path does not exist: Encoder.onnx.data", true,
       ModelRuntimeError::externalDataMissing},
      {ort::ORT_NO_SUCHFILE, "Load model failed. File doesn't exist", true,
       ModelRuntimeError::externalDataMissing},
      {ort::ORT_NO_SUCHFILE, "Load model failed. File doesn't exist", false,
       ModelRuntimeError::modelFileMissing},
      {ort::ORT_INVALID_PROTOBUF, "Protobuf parsing failed.", true, ModelRuntimeError::modelRefused},
      {ort::ORT_FAIL, "Load model from x.onnx failed:No graph was found in the protobuf.", true,
       ModelRuntimeError::modelRefused},
      {ort::ORT_FAIL, "something else went wrong", true, ModelRuntimeError::loadFailed},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sessionFailure(c.code, c.message, c.fileExists), c.expected) << c.message;
}

TEST_F(OnnxRuntimeTest, AMissingOrForeignLibraryIsALoadError) {
  EXPECT_EQ(library->version(), "1.31.1");
  struct Case {
    const char* path;
    const char* reason;
  };
  for (const Case& c :
       {Case{"/nonexistent/libonnxruntime.so.1", "No such file"}, Case{"libm.so.6", "no OrtGetApiBase"},
        Case{TAVRIN_OLD_RUNTIME_STUB, "does not offer API version 4"}}) {
    try {
      OnnxRuntimeLibrary::load(c.path);
      ADD_FAILURE() << c.path << " loaded";
    } catch (const ModelRuntimeException& error) {
      EXPECT_EQ(error.code(), ModelRuntimeError::runtimeUnavailable) << c.path;
      EXPECT_THAT(error.what(), ::testing::HasSubstr("model runtime library"));
      EXPECT_THAT(error.what(), ::testing::HasSubstr(c.reason));
    }
  }
}

TEST(OnnxRuntimeLibraryPath, EnvironmentOverridesSettingOverridesDefault) {
  ::unsetenv(kOnnxRuntimeLibraryVariable);
  EXPECT_EQ(onnxRuntimeLibraryPath(std::nullopt), kDefaultOnnxRuntimeLibrary);
  EXPECT_EQ(onnxRuntimeLibraryPath(std::filesystem::path("/x/lib.so")), "/x/lib.so");
  ::setenv(kOnnxRuntimeLibraryVariable, "", 1);
  EXPECT_EQ(onnxRuntimeLibraryPath(std::filesystem::path("/x/lib.so")), "/x/lib.so");
  ::setenv(kOnnxRuntimeLibraryVariable, "/y/lib.so", 1);
  EXPECT_EQ(onnxRuntimeLibraryPath(std::filesystem::path("/x/lib.so")), "/y/lib.so");
  ::unsetenv(kOnnxRuntimeLibraryVariable);
}

}  // namespace
}  // namespace vocalframe::platform::testing
