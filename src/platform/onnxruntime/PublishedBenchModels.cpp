#include "platform/onnxruntime/PublishedBenchModels.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/onnxruntime/OnnxGraph.h"

namespace vocalframe::platform::testing {
namespace {

using namespace onnxgraph;

// Writes the graph's weights into one external data file as they are made.
class EncoderWriter {
 public:
  EncoderWriter(const std::filesystem::path& file, bool int8)
      : location_(file.filename().string() + ".data"),
        data_(file.parent_path() / location_, std::ios::binary | std::ios::trunc),
        int8_(int8) {}

  Graph g;

  std::string name(const std::string& stem) { return stem + "_" + std::to_string(counter_++); }

  std::string scalar(float value) {
    const std::string n = name("c");
    g.floats(n, {}, {value});
    return n;
  }

  std::string constantRow(int width, float value) {
    return row(std::vector<float>(static_cast<std::size_t>(width), value));
  }
  std::string row(const std::vector<float>& values) {
    const std::string n = name("row");
    store(n, {static_cast<int64_t>(values.size())}, values);
    return n;
  }

  // x [.., in] -> [.., out] = x W + b with random W.
  std::string dense(const std::string& x, int in, int out) {
    const float scale = 1.0f / std::sqrt(static_cast<float>(in));
    std::string product = name("xw");
    if (int8_) {
      const std::string w = name("w");
      std::vector<int8_t> weights(static_cast<std::size_t>(in) * out);
      for (auto& v : weights) v = static_cast<int8_t>(static_cast<int>(next() % 255) - 127);
      g.externalTensor(w, kInt8, {in, out}, location_, offset_, weights.size());
      write(weights.data(), weights.size());
      const std::string q = name("q"), qs = name("qs"), qz = name("qz"), acc = name("acc"),
                        accf = name("accf");
      const std::string rescale = name("rs");
      g.node("DynamicQuantizeLinear", {x}, {q, qs, qz});
      g.node("MatMulInteger", {q, w, qz, weightZero()}, {acc});
      Graph::intAttribute(g.node("Cast", {acc}, {accf}), "to", kFloat);
      g.node("Mul", {qs, scalar(scale / 127.0f)}, {rescale});
      g.node("Mul", {accf, rescale}, {product});
    } else {
      g.node("MatMul", {x, randomFloats({in, out}, scale)}, {product});
    }
    const std::string y = name("dense");
    g.node("Add", {product, constantRow(out, 0.01f)}, {y});
    return y;
  }

  // The weights' zero point, 0: the quantiser's symmetric int8 form.
  std::string weightZero() {
    if (!zeroWritten_) {
      auto* zero = g.graph->add_initializer();
      zero->set_name("weightZero");
      zero->set_data_type(kInt8);
      zero->set_raw_data(std::string(1, '\0'));
      zeroWritten_ = true;
    }
    return "weightZero";
  }

  std::string unary(const char* op, const std::string& x) {
    const std::string y = name(op);
    g.node(op, {x}, {y});
    return y;
  }
  std::string binary(const char* op, const std::string& a, const std::string& b) {
    const std::string y = name(op);
    g.node(op, {a, b}, {y});
    return y;
  }
  std::string swish(const std::string& x) { return binary("Mul", x, unary("Sigmoid", x)); }
  std::string norm(const std::string& x, int width) {
    const std::string y = name("ln");
    auto* node = g.node("LayerNormalization", {x, constantRow(width, 1.0f), constantRow(width, 0.0f)}, {y});
    Graph::intAttribute(node, "axis", -1);
    return y;
  }
  std::string shaped(const std::string& x, const std::vector<int64_t>& shape) {
    const std::string s = name("shape");
    g.int64s(s, shape);
    return binary("Reshape", x, s);
  }
  std::string transposed(const std::string& x, std::initializer_list<int64_t> perm) {
    const std::string y = name("t");
    Graph::intsAttribute(g.node("Transpose", {x}, {y}), "perm", perm);
    return y;
  }

  // A float tensor of values uniform in [-scale, scale].
  std::string randomFloats(const std::vector<int64_t>& dims, float scale) {
    int64_t count = 1;
    for (int64_t d : dims) count *= d;
    std::vector<float> values(static_cast<std::size_t>(count));
    for (auto& v : values) v = scale * (static_cast<float>(next() % 2001) / 1000.0f - 1.0f);
    const std::string n = name("random");
    store(n, dims, values);
    return n;
  }

 private:
  void store(const std::string& n, const std::vector<int64_t>& dims, const std::vector<float>& values) {
    g.externalTensor(n, kFloat, dims, location_, offset_, values.size() * sizeof(float));
    write(values.data(), values.size() * sizeof(float));
  }
  void write(const void* bytes, std::size_t count) {
    data_.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    offset_ += count;
  }
  uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }

  std::string location_;
  std::ofstream data_;
  bool int8_;
  bool zeroWritten_ = false;
  std::size_t offset_ = 0;
  int counter_ = 0;
  uint32_t state_ = 12345;
};

std::string feedForward(EncoderWriter& w, const std::string& x, const EncoderShape& s) {
  const std::string inner = w.swish(w.dense(w.norm(x, s.width), s.width, s.feedForward));
  const std::string out = w.dense(inner, s.feedForward, s.width);
  return w.binary("Add", x, w.binary("Mul", out, w.scalar(0.5f)));
}

std::string selfAttention(EncoderWriter& w, const std::string& x, const EncoderShape& s) {
  const int64_t head = s.width / s.heads;
  const std::string normed = w.norm(x, s.width);
  auto heads = [&](const std::string& projected) {
    return w.transposed(w.shaped(projected, {1, -1, s.heads, head}), {0, 2, 1, 3});
  };
  const std::string q = heads(w.dense(normed, s.width, s.width));
  const std::string k = heads(w.dense(normed, s.width, s.width));
  const std::string v = heads(w.dense(normed, s.width, s.width));
  const std::string p = heads(w.dense(normed, s.width, s.width));
  const std::string content = w.binary("MatMul", q, w.transposed(k, {0, 1, 3, 2}));
  const std::string position = w.binary("MatMul", q, w.transposed(p, {0, 1, 3, 2}));
  const std::string scores = w.binary("Mul", w.binary("Add", content, position),
                                      w.scalar(1.0f / std::sqrt(static_cast<float>(head))));
  const std::string weights = w.name("softmax");
  Graph::intAttribute(w.g.node("Softmax", {scores}, {weights}), "axis", -1);
  const std::string mixed = w.transposed(w.binary("MatMul", weights, v), {0, 2, 1, 3});
  return w.binary("Add", x, w.dense(w.shaped(mixed, {1, -1, s.width}), s.width, s.width));
}

std::string convolution(EncoderWriter& w, const std::string& x, const EncoderShape& s) {
  const std::string wide = w.dense(w.norm(x, s.width), s.width, 2 * s.width);
  const std::string gate = w.name("gate"), value = w.name("value");
  auto* split = w.g.node("Split", {wide}, {value, gate});
  Graph::intAttribute(split, "axis", -1);
  const std::string glu = w.binary("Mul", value, w.unary("Sigmoid", gate));
  const std::string channels = w.transposed(glu, {0, 2, 1});
  std::vector<float> kernel(static_cast<std::size_t>(s.width) * s.kernel);
  for (std::size_t i = 0; i < kernel.size(); ++i) kernel[i] = static_cast<float>(i % 7) / 21.0f - 0.15f;
  const std::string k = w.name("dw");
  w.g.rawFloats(k, {s.width, 1, s.kernel}, kernel);
  const std::string depthwise = w.name("conv");
  auto* conv = w.g.node("Conv", {channels, k}, {depthwise});
  Graph::intAttribute(conv, "group", s.width);
  Graph::intsAttribute(conv, "pads", {s.kernel / 2, s.kernel / 2});
  const std::string activated = w.transposed(w.swish(depthwise), {0, 2, 1});
  return w.binary("Add", x, w.dense(activated, s.width, s.width));
}

}  // namespace

void writeBenchEncoder(const std::filesystem::path& file, const EncoderShape& shape, bool int8) {
  EncoderWriter w(file, int8);
  w.g.input("audio_signal", kFloat, {1, 128, -1});
  w.g.input("length", kInt64, {1});
  w.g.output("outputs", kFloat, {1, shape.width, -1});
  w.g.output("encoded_lengths", kInt64, {1});
  // Pads the frames to a multiple of eight, then stacks each eight into one row.
  w.g.int64s("two", {2});
  w.g.int64s("three", {3});
  w.g.int64s("eight", {8});
  w.g.int64s("seven", {7});
  w.g.int64s("padsHead", {0, 0, 0, 0, 0});
  w.g.node("Shape", {"audio_signal"}, {"shape"});
  w.g.node("Slice", {"shape", "two", "three"}, {"frames"});
  w.g.node("Add", {"frames", "seven"}, {"framesUp"});
  w.g.node("Div", {"framesUp", "eight"}, {"rows"});
  w.g.node("Mul", {"rows", "eight"}, {"paddedFrames"});
  w.g.node("Sub", {"paddedFrames", "frames"}, {"tail"});
  Graph::intAttribute(w.g.node("Concat", {"padsHead", "tail"}, {"pads"}), "axis", 0);
  w.g.node("Pad", {"audio_signal", "pads"}, {"padded"});
  const std::string stacked = w.shaped(w.transposed("padded", {0, 2, 1}), {1, -1, 8 * 128});
  std::string x = w.dense(stacked, 8 * 128, shape.width);
  for (int layer = 0; layer < shape.layers; ++layer) {
    x = feedForward(w, x, shape);
    x = selfAttention(w, x, shape);
    x = convolution(w, x, shape);
    x = feedForward(w, x, shape);
    x = w.norm(x, shape.width);
  }
  Graph::intsAttribute(w.g.node("Transpose", {x}, {"outputs"}), "perm", {0, 2, 1});
  w.g.node("Add", {"length", "seven"}, {"lengthUp"});
  w.g.node("Div", {"lengthUp", "eight"}, {"encoded_lengths"});
  w.g.write(file);
}

void writeBenchDecoderJoint(const std::filesystem::path& file, int tokenLogits, bool int8) {
  constexpr int64_t kUnits = 640;
  EncoderWriter w(file, int8);
  Graph& g = w.g;
  g.input("encoder_outputs", kFloat, {1, 1024, 1});
  g.input("targets", kInt32, {1, 1});
  g.input("target_length", kInt32, {1});
  g.input("input_states_1", kFloat, {2, 1, kUnits});
  g.input("input_states_2", kFloat, {2, 1, kUnits});
  g.output("outputs", kFloat, {1, 1, 1, tokenLogits + 5});
  g.output("prednet_lengths", kInt32, {1});
  g.output("output_states_1", kFloat, {2, 1, kUnits});
  g.output("output_states_2", kFloat, {2, 1, kUnits});
  g.int64s("zero", {0});
  g.int64s("one", {1});
  g.int64s("two", {2});
  const std::string embedded = w.name("embedded");
  g.node("Gather", {w.randomFloats({tokenLogits, kUnits}, 0.1f), "targets"}, {embedded});
  std::string x = embedded;  // [sequence 1, batch 1, 640]
  std::vector<std::string> hidden, cell;
  for (int layer = 0; layer < 2; ++layer) {
    const std::string from = layer == 0 ? "zero" : "one";
    const std::string to = layer == 0 ? "one" : "two";
    const std::string h0 = w.name("h0"), c0 = w.name("c0"), y = w.name("y"), h = w.name("h"), c = w.name("c");
    g.node("Slice", {"input_states_1", from, to}, {h0});
    g.node("Slice", {"input_states_2", from, to}, {c0});
    const float scale = 1.0f / std::sqrt(static_cast<float>(kUnits));
    auto* lstm = g.node(
        "LSTM",
        {x, w.randomFloats({1, 4 * kUnits, kUnits}, scale), w.randomFloats({1, 4 * kUnits, kUnits}, scale),
         w.randomFloats({1, 8 * kUnits}, 0.01f), "", h0, c0},
        {y, h, c});
    Graph::intAttribute(lstm, "hidden_size", kUnits);
    hidden.push_back(h);
    cell.push_back(c);
    x = w.shaped(y, {1, 1, kUnits});
  }
  Graph::intAttribute(g.node("Concat", {hidden[0], hidden[1]}, {"output_states_1"}), "axis", 0);
  Graph::intAttribute(g.node("Concat", {cell[0], cell[1]}, {"output_states_2"}), "axis", 0);
  g.node("Identity", {"target_length"}, {"prednet_lengths"});
  const std::string encoder = w.dense(w.shaped("encoder_outputs", {1, 1024}), 1024, kUnits);
  const std::string prediction = w.dense(w.shaped(x, {1, kUnits}), kUnits, kUnits);
  const std::string joined = w.unary("Relu", w.binary("Add", encoder, prediction));
  // The blank's logit rises with the frame's first value: over frames of standard
  // normal values most decisions are blanks (about 3.4 tokens a second), as in speech.
  std::vector<float> blankOnly(static_cast<std::size_t>(tokenLogits) + 5, 0.0f);
  blankOnly[static_cast<std::size_t>(tokenLogits) - 1] = 1.0f;
  g.node("Slice", {"encoder_outputs", "zero", "one", "one"}, {"firstValue"});
  const std::string lift = w.binary("Mul", w.shaped(w.binary("Add", "firstValue", w.scalar(0.8f)), {1}),
                                    w.binary("Mul", w.row(blankOnly), w.scalar(20.0f)));
  const std::string logits = w.binary("Add", w.dense(joined, kUnits, tokenLogits + 5), lift);
  g.node("Reshape", {logits, "row"}, {"outputs"});
  g.int64s("row", {1, 1, 1, tokenLogits + 5});
  g.write(file);
}

}  // namespace vocalframe::platform::testing
