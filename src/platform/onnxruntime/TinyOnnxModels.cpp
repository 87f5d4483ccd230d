#include "platform/onnxruntime/TinyOnnxModels.h"

#include <onnx/onnx_pb.h>

#include <fstream>
#include <initializer_list>
#include <string>

namespace vocalframe::platform::testing {
namespace {

constexpr int kFloat = onnx::TensorProto::FLOAT;
constexpr int kInt32 = onnx::TensorProto::INT32;
constexpr int kInt64 = onnx::TensorProto::INT64;
constexpr int kFloat16 = onnx::TensorProto::FLOAT16;

struct Graph {
  onnx::ModelProto model;
  onnx::GraphProto* graph;

  Graph() {
    model.set_ir_version(8);
    model.add_opset_import()->set_version(17);
    graph = model.mutable_graph();
    graph->set_name("test");
  }

  // A dimension below 0 is a free one.
  static void describe(onnx::ValueInfoProto* value, const std::string& name, int type,
                       std::initializer_list<int64_t> dims) {
    value->set_name(name);
    auto* tensor = value->mutable_type()->mutable_tensor_type();
    tensor->set_elem_type(type);
    auto* shape = tensor->mutable_shape();
    int free = 0;
    for (int64_t d : dims) {
      auto* dim = shape->add_dim();
      if (d < 0) {
        dim->set_dim_param(name + "_" + std::to_string(free++));
      } else {
        dim->set_dim_value(d);
      }
    }
  }
  void input(const std::string& name, int type, std::initializer_list<int64_t> dims) {
    describe(graph->add_input(), name, type, dims);
  }
  void output(const std::string& name, int type, std::initializer_list<int64_t> dims) {
    describe(graph->add_output(), name, type, dims);
  }
  void floats(const std::string& name, std::initializer_list<int64_t> dims,
              const std::vector<float>& values) {
    auto* tensor = graph->add_initializer();
    tensor->set_name(name);
    tensor->set_data_type(kFloat);
    for (int64_t d : dims) tensor->add_dims(d);
    for (float v : values) tensor->add_float_data(v);
  }
  onnx::NodeProto* node(const std::string& op, std::initializer_list<std::string> inputs,
                        std::initializer_list<std::string> outputs) {
    auto* node = graph->add_node();
    node->set_op_type(op);
    for (const auto& in : inputs) node->add_input(in);
    for (const auto& out : outputs) node->add_output(out);
    return node;
  }
  void int32s(const std::string& name, std::initializer_list<int64_t> dims,
              const std::vector<int32_t>& values) {
    auto* tensor = graph->add_initializer();
    tensor->set_name(name);
    tensor->set_data_type(kInt32);
    for (int64_t d : dims) tensor->add_dims(d);
    for (int32_t v : values) tensor->add_int32_data(v);
  }
  void int64s(const std::string& name, const std::vector<int64_t>& values) {
    auto* tensor = graph->add_initializer();
    tensor->set_name(name);
    tensor->set_data_type(kInt64);
    tensor->add_dims(static_cast<int64_t>(values.size()));
    for (int64_t v : values) tensor->add_int64_data(v);
  }
  void rawFloats(const std::string& name, std::initializer_list<int64_t> dims,
                 const std::vector<float>& values) {
    auto* tensor = graph->add_initializer();
    tensor->set_name(name);
    tensor->set_data_type(kFloat);
    for (int64_t d : dims) tensor->add_dims(d);
    tensor->set_raw_data(values.data(), values.size() * sizeof(float));
  }
  static void intsAttribute(onnx::NodeProto* node, const std::string& name,
                            std::initializer_list<int64_t> values) {
    auto* attribute = node->add_attribute();
    attribute->set_name(name);
    attribute->set_type(onnx::AttributeProto::INTS);
    for (int64_t v : values) attribute->add_ints(v);
  }
  static void intAttribute(onnx::NodeProto* node, const std::string& name, int64_t value) {
    auto* attribute = node->add_attribute();
    attribute->set_name(name);
    attribute->set_type(onnx::AttributeProto::INT);
    attribute->set_i(value);
  }
  void write(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    model.SerializeToOstream(&out);
  }
};

std::vector<float> sequence(int count, float start, float step) {
  std::vector<float> values;
  for (int i = 0; i < count; ++i) values.push_back(start + step * static_cast<float>(i % 7) - 0.01f * i);
  return values;
}

// Small weights that differ from unit to unit, so a wrong or stale state shows.
std::vector<float> tinyWeights(std::size_t count, int seed, float scale) {
  std::vector<float> values(count);
  for (std::size_t i = 0; i < count; ++i) {
    values[i] = scale * static_cast<float>(
                            static_cast<int>((i * 7919 + static_cast<std::size_t>(seed) * 104729) % 41) - 20);
  }
  return values;
}

constexpr int64_t kTinyFrames = 188;
constexpr int64_t kUnits = 640;

void writeTinyPreprocessor(const std::filesystem::path& file) {
  Graph g;
  g.input("audio_signal", kFloat, {1, 240000});
  g.input("audio_length", kInt32, {1});
  g.output("mel", kFloat, {1, kTinyFrames});
  g.int64s("pads", {0, 0, 0, kTinyFrames * 1280 - 240000});
  g.int64s("frames", {1, kTinyFrames, 1280});
  g.node("Pad", {"audio_signal", "pads"}, {"padded"});
  g.node("Reshape", {"padded", "frames"}, {"framed"});
  auto* mean = g.node("ReduceMean", {"framed"}, {"mel"});
  Graph::intsAttribute(mean, "axes", {2});
  Graph::intAttribute(mean, "keepdims", 0);
  g.write(file);
}

void writeTinyEncoder(const std::filesystem::path& file) {
  Graph g;
  g.input("mel", kFloat, {1, kTinyFrames});
  g.input("audio_length", kInt32, {1});
  g.output("encoder", kFloat, {1, 1024, kTinyFrames});
  g.output("encoder_length", kInt32, {1});
  g.int64s("row", {1, 1, kTinyFrames});
  g.floats("ones", {1, 1024, 1}, std::vector<float>(1024, 1.0f));
  g.int32s("roundUp", {1}, {1279});
  g.int32s("frame", {1}, {1280});
  g.node("Reshape", {"mel", "row"}, {"melRow"});
  g.node("Mul", {"melRow", "ones"}, {"encoder"});
  g.node("Add", {"audio_length", "roundUp"}, {"lengthUp"});
  g.node("Div", {"lengthUp", "frame"}, {"encoder_length"});
  g.write(file);
}

void writeTinyDecoder(const std::filesystem::path& file) {
  Graph g;
  g.input("targets", kInt32, {1, 1});
  g.input("target_length", kInt32, {1});
  g.input("h_in", kFloat, {2, 1, kUnits});
  g.input("c_in", kFloat, {2, 1, kUnits});
  g.output("decoder", kFloat, {1, kUnits, 1});
  g.output("h_out", kFloat, {2, 1, kUnits});
  g.output("c_out", kFloat, {2, 1, kUnits});
  g.rawFloats("W", {2, 4 * kUnits, 1}, kTinyDecoderW);
  g.rawFloats("R", {2, 4 * kUnits, kUnits}, kTinyDecoderR);
  g.rawFloats("B", {2, 8 * kUnits}, kTinyDecoderB);
  g.floats("scale", {}, {1.0f / 8192.0f});
  g.int64s("step", {1, 1, 1});
  g.int64s("start", {0});
  g.int64s("end", {1});
  g.int64s("axis", {0});
  Graph::intAttribute(g.node("Cast", {"targets"}, {"targetFloat"}), "to", kFloat);
  g.node("Mul", {"targetFloat", "scale"}, {"scaled"});
  g.node("Reshape", {"scaled", "step"}, {"x"});
  auto* lstm = g.node("LSTM", {"x", "W", "R", "B", "", "h_in", "c_in"}, {"", "h_out", "c_out"});
  Graph::intAttribute(lstm, "hidden_size", kUnits);
  auto* direction = lstm->add_attribute();
  direction->set_name("direction");
  direction->set_type(onnx::AttributeProto::STRING);
  direction->set_s("bidirectional");
  g.node("Slice", {"h_out", "start", "end", "axis"}, {"forward"});
  Graph::intsAttribute(g.node("Transpose", {"forward"}, {"decoder"}), "perm", {0, 2, 1});
  g.write(file);
}

void writeTinyJoint(const std::filesystem::path& file) {
  Graph g;
  g.input("encoder_step", kFloat, {1, 1024, 1});
  g.input("decoder_step", kFloat, {1, kUnits, 1});
  g.output("token_id", kInt32, {1, 1, 1});
  g.output("token_prob", kFloat, {1, 1, 1});
  g.output("duration", kInt32, {1, 1, 1});
  g.int32s("blank", {1, 1, 1}, {8192});
  g.int32s("zero", {1, 1, 1}, {0});
  g.int32s("one", {1, 1, 1}, {1});
  auto* frame = g.node("ReduceMean", {"encoder_step"}, {"frameMean"});
  Graph::intsAttribute(frame, "axes", {1});
  g.node("Round", {"frameMean"}, {"rounded"});
  Graph::intAttribute(g.node("Cast", {"rounded"}, {"label"}), "to", kInt32);
  g.node("Equal", {"label", "zero"}, {"silent"});
  g.node("Where", {"silent", "blank", "label"}, {"token_id"});
  auto* state = g.node("ReduceMean", {"decoder_step"}, {"stateMean"});
  Graph::intsAttribute(state, "axes", {1});
  g.node("Sigmoid", {"stateMean"}, {"token_prob"});
  g.node("Identity", {"one"}, {"duration"});
  g.write(file);
}

}  // namespace

const std::vector<float> kTinyDecoderW = tinyWeights(2 * 4 * kUnits, 1, 0.05f);
const std::vector<float> kTinyDecoderR = tinyWeights(2 * 4 * kUnits * kUnits, 2, 0.002f);
const std::vector<float> kTinyDecoderB = tinyWeights(2 * 8 * kUnits, 3, 0.01f);

void writeTinyRecogniser(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  writeTinyPreprocessor(folder / "Preprocessor.onnx");
  writeTinyEncoder(folder / "Encoder.onnx");
  writeTinyDecoder(folder / "Decoder.onnx");
  writeTinyJoint(folder / "JointDecision.onnx");
}

const std::vector<float> kLstmW = sequence(24, -0.3f, 0.1f);
const std::vector<float> kLstmR = sequence(36, 0.25f, -0.08f);
const std::vector<float> kLstmB = sequence(24, -0.05f, 0.03f);

void writeMatMulSoftmax(const std::filesystem::path& file) {
  Graph g;
  g.input("x", kFloat, {-1, 2});
  g.output("y", kFloat, {-1, 3});
  g.floats("w", {2, 3}, kMatMulWeights);
  g.node("MatMul", {"x", "w"}, {"h"});
  g.node("Softmax", {"h"}, {"y"});
  g.write(file);
}

void writeUnknownOperator(const std::filesystem::path& file) {
  Graph g;
  g.input("x", kFloat, {-1, 2});
  g.output("y", kFloat, {-1, 2});
  g.node("Frobnicate", {"x"}, {"y"});
  g.write(file);
}

void writeExternalWeights(const std::filesystem::path& file, const std::string& weightsFile) {
  Graph g;
  g.input("x", kFloat, {-1, 2});
  g.output("y", kFloat, {-1, 3});
  auto* weights = g.graph->add_initializer();
  weights->set_name("w");
  weights->set_data_type(kFloat);
  weights->add_dims(2);
  weights->add_dims(3);
  weights->set_data_location(onnx::TensorProto::EXTERNAL);
  for (const auto& [key, value] :
       {std::pair<const char*, std::string>{"location", weightsFile}, {"offset", "0"}, {"length", "24"}}) {
    auto* entry = weights->add_external_data();
    entry->set_key(key);
    entry->set_value(value);
  }
  g.node("MatMul", {"x", "w"}, {"y"});
  g.write(file);
}

void writeLstmStep(const std::filesystem::path& file) {
  Graph g;
  g.input("x", kFloat, {-1, 1, 2});
  g.input("h0", kFloat, {1, 1, 3});
  g.input("c0", kFloat, {1, 1, 3});
  g.output("y", kFloat, {-1, 1, 1, 3});
  g.output("hN", kFloat, {1, 1, 3});
  g.output("cN", kFloat, {1, 1, 3});
  g.floats("W", {1, 12, 2}, kLstmW);
  g.floats("R", {1, 12, 3}, kLstmR);
  g.floats("B", {1, 24}, kLstmB);
  auto* lstm = g.node("LSTM", {"x", "W", "R", "B", "", "h0", "c0"}, {"y", "hN", "cN"});
  Graph::intAttribute(lstm, "hidden_size", 3);
  g.write(file);
}

void writeRowMean(const std::filesystem::path& file) {
  Graph g;
  g.input("x", kFloat, {-1, -1});
  g.output("mean", kFloat, {-1});
  auto* mean = g.node("ReduceMean", {"x"}, {"mean"});
  auto* axes = mean->add_attribute();
  axes->set_name("axes");
  axes->set_type(onnx::AttributeProto::INTS);
  axes->add_ints(1);
  Graph::intAttribute(mean, "keepdims", 0);
  g.write(file);
}

void writeMixedTypes(const std::filesystem::path& file) {
  Graph g;
  g.input("a", kInt32, {-1});
  g.input("b", kInt64, {-1});
  g.input("c", kFloat16, {-1});
  g.output("sum", kFloat, {-1});
  g.output("half", kFloat16, {-1});
  for (const char* name : {"a", "b", "c"}) {
    Graph::intAttribute(g.node("Cast", {name}, {std::string(name) + "f"}), "to", kFloat);
  }
  g.node("Add", {"af", "bf"}, {"ab"});
  g.node("Add", {"ab", "cf"}, {"sum"});
  Graph::intAttribute(g.node("Cast", {"sum"}, {"half"}), "to", kFloat16);
  g.write(file);
}

void writeDoubler(const std::filesystem::path& file) {
  Graph g;
  g.input("x", kFloat, {1, 1024, 1});
  g.output("y", kFloat, {1, 1024, 1});
  g.floats("two", {}, {2.0f});
  g.node("Mul", {"x", "two"}, {"y"});
  g.write(file);
}

void writeDenseStack(const std::filesystem::path& file, int layers, int width) {
  Graph g;
  g.input("x", kFloat, {1, -1, width});
  g.output("y", kFloat, {1, -1, width});
  std::string previous = "x";
  for (int layer = 0; layer < layers; ++layer) {
    const std::string n = std::to_string(layer);
    std::vector<float> weights(static_cast<std::size_t>(width) * width);
    for (std::size_t i = 0; i < weights.size(); ++i)
      weights[i] = static_cast<float>(static_cast<int>(i % 17) - 8) / 256.0f;
    auto* tensor = g.graph->add_initializer();
    tensor->set_name("w" + n);
    tensor->set_data_type(kFloat);
    tensor->add_dims(width);
    tensor->add_dims(width);
    tensor->set_raw_data(weights.data(), weights.size() * sizeof(float));
    g.floats("b" + n, {width}, std::vector<float>(static_cast<std::size_t>(width), 0.01f));
    g.node("MatMul", {previous, "w" + n}, {"h" + n});
    g.node("Add", {"h" + n, "b" + n}, {"a" + n});
    const std::string out = layer + 1 == layers ? "y" : "r" + n;
    g.node("Relu", {"a" + n}, {out});
    previous = out;
  }
  g.write(file);
}

}  // namespace vocalframe::platform::testing
