#include "platform/onnxruntime/TinyOnnxModels.h"

#include <fstream>
#include <limits>
#include <string>

#include "platform/onnxruntime/OnnxGraph.h"

namespace vocalframe::platform::testing {
namespace {

using namespace onnxgraph;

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
// The frame level above which the spelling recogniser hears sound.
constexpr float kSpellingLevel = 0.02f;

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

void writeTinyFrontEnd(const std::filesystem::path& file, bool centred, bool level = false,
                       FrontEndCount count = FrontEndCount::wholeHops) {
  Graph g;
  g.input("waveforms", kFloat, {1, -1});
  g.input("waveforms_lens", kInt64, {1});
  g.output("features", kFloat, {1, 128, -1});
  g.output("features_lens", kInt64, {1});
  g.int64s("one", {1});
  g.int64s("two", {2});
  g.int64s("hop", {160});
  g.int64s("leading", {0, 0, 0});
  g.int64s("frames", {1, -1, 160});
  g.int64s("bandAxis", {1});
  g.floats("bands", {1, 128, 1}, std::vector<float>(128, 1.0f));
  g.node("Shape", {"waveforms"}, {"shape"});
  g.node("Slice", {"shape", "one", "two"}, {"count"});
  g.node("Mod", {"count", "hop"}, {"rest"});
  g.node("Sub", {"hop", "rest"}, {"tail"});
  Graph::intAttribute(g.node("Concat", {"leading", "tail"}, {"pads"}), "axis", 0);
  g.node("Pad", {"waveforms", "pads"}, {"padded"});
  if (level) {
    g.node("Abs", {"padded"}, {"magnitude"});
    g.node("Reshape", {"magnitude", "frames"}, {"framed"});
  } else {
    g.node("Reshape", {"padded", "frames"}, {"framed"});
  }
  auto* mean = g.node("ReduceMean", {"framed"}, {"mel"});
  Graph::intsAttribute(mean, "axes", {2});
  Graph::intAttribute(mean, "keepdims", 0);
  g.node("Unsqueeze", {"mel", "bandAxis"}, {"melRow"});
  // Counted as a published front end counts them: floor(samples / 160), or one more for one
  // that counts every centred frame.
  if (count == FrontEndCount::everyFrame) {
    g.node("Div", {"waveforms_lens", "hop"}, {"hops"});
    g.node("Add", {"hops", "one"}, {"features_lens"});
  } else {
    g.node("Div", {"waveforms_lens", "hop"}, {"features_lens"});
  }
  if (centred) {
    g.node("Mul", {"melRow", "bands"}, {"features"});
  } else {
    // Without the frame a centred window adds at the end.
    g.int64s("last", {-1});
    g.int64s("start", {0});
    g.node("Mul", {"melRow", "bands"}, {"allFeatures"});
    g.node("Slice", {"allFeatures", "start", "last", "two"}, {"features"});
  }
  g.write(file);
}

void writeTinyPublishedEncoder(const std::filesystem::path& file, bool externalWeights) {
  Graph g;
  g.input("audio_signal", kFloat, {1, 128, -1});
  g.input("length", kInt64, {1});
  g.output("outputs", kFloat, {1, 1024, -1});
  g.output("encoded_lengths", kInt64, {1});
  g.int64s("starts", {0, 0});
  g.int64s("ends", {1, std::numeric_limits<int64_t>::max()});
  g.int64s("axes", {1, 2});
  g.int64s("steps", {1, 8});
  g.int64s("seven", {7});
  g.int64s("eight", {8});
  const std::vector<float> ones(1024, 1.0f);
  if (externalWeights) {
    const std::string weights = file.filename().string() + ".data";
    std::ofstream(file.parent_path() / weights, std::ios::binary)
        .write(reinterpret_cast<const char*>(ones.data()), static_cast<std::streamsize>(ones.size() * 4));
    g.externalFloats("width", {1, 1024, 1}, weights, 0, ones.size());
  } else {
    g.floats("width", {1, 1024, 1}, ones);
  }
  g.node("Slice", {"audio_signal", "starts", "ends", "axes", "steps"}, {"subsampled"});
  g.node("Mul", {"subsampled", "width"}, {"outputs"});
  g.node("Add", {"length", "seven"}, {"lengthUp"});
  g.node("Div", {"lengthUp", "eight"}, {"encoded_lengths"});
  g.write(file);
}

// The published decoder-and-joint graph's inputs and outputs, its "outputs" row `width` wide.
void declareDecoderJoint(Graph& g, int64_t width) {
  g.input("encoder_outputs", kFloat, {1, 1024, 1});
  g.input("targets", kInt32, {1, 1});
  g.input("target_length", kInt32, {1});
  g.input("input_states_1", kFloat, {2, 1, kUnits});
  g.input("input_states_2", kFloat, {2, 1, kUnits});
  g.output("outputs", kFloat, {1, 1, 1, width});
  g.output("prednet_lengths", kInt32, {1});
  g.output("output_states_1", kFloat, {2, 1, kUnits});
  g.output("output_states_2", kFloat, {2, 1, kUnits});
}

// The row of "tokenLogits" then "durations", shaped as the published graph gives it ("row").
void writeDecoderJointOutputs(Graph& g, const std::filesystem::path& file) {
  Graph::intAttribute(g.node("Concat", {"tokenLogits", "durations"}, {"logits"}), "axis", 0);
  g.node("Reshape", {"logits", "row"}, {"outputs"});
  g.write(file);
}

void writeTinyDecoderJoint(const std::filesystem::path& file, int tokenLogits) {
  Graph g;
  const int64_t width = tokenLogits + 5;
  declareDecoderJoint(g, width);
  std::vector<float> centres(static_cast<std::size_t>(tokenLogits));
  std::vector<float> blankMask(centres.size(), 0.0f);
  for (int i = 0; i < tokenLogits; ++i) centres[static_cast<std::size_t>(i)] = static_cast<float>(i);
  centres.front() = 100.0f;
  centres.back() = 0.0f;
  blankMask.back() = 1.0f;
  g.floats("centres", {tokenLogits}, centres);
  g.floats("blankMask", {tokenLogits}, blankMask);
  g.floats("durations", {5}, {0.0f, 1.0f, 0.0f, 0.0f, 0.0f});
  g.floats("half", {}, {0.5f});
  g.floats("sixteenth", {}, {1.0f / 16.0f});
  g.floats("unit", {}, {1.0f});
  g.floats("sharpness", {}, {-4.0f});
  g.int64s("scalar", {1});
  g.int64s("row", {1, 1, 1, width});
  Graph::intAttribute(g.node("Cast", {"targets"}, {"token"}), "to", kFloat);
  g.node("Mul", {"token", "sixteenth"}, {"tokenShare"});
  g.node("Mul", {"input_states_1", "half"}, {"decayed"});
  g.node("Add", {"decayed", "tokenShare"}, {"output_states_1"});
  g.node("Add", {"input_states_2", "unit"}, {"output_states_2"});
  g.node("Identity", {"target_length"}, {"prednet_lengths"});
  Graph::intAttribute(g.node("ReduceMean", {"output_states_1"}, {"prediction"}), "keepdims", 0);
  Graph::intAttribute(g.node("ReduceMean", {"encoder_outputs"}, {"frameMean"}), "keepdims", 0);
  g.node("Reshape", {"frameMean", "scalar"}, {"frame"});
  g.node("Sub", {"frame", "centres"}, {"distance"});
  g.node("Mul", {"distance", "distance"}, {"squared"});
  g.node("Mul", {"squared", "sharpness"}, {"closeness"});
  g.node("Mul", {"blankMask", "prediction"}, {"blankLift"});
  g.node("Add", {"closeness", "blankLift"}, {"tokenLogits"});
  writeDecoderJointOutputs(g, file);
}

// The decoder-and-joint graph of the spelling recogniser: the word due next follows the
// token fed (the last word out, or the blank or id 0 before the first), so the graph keeps
// no count of its own.
void writeSpellingDecoderJoint(const std::filesystem::path& file, int words) {
  Graph g;
  const int64_t tokens = words + 2;
  const int64_t width = tokens + 5;
  declareDecoderJoint(g, width);
  // Token i sits at place i; id 0 at none that can come due; the blank's logit stays 0.
  std::vector<float> place(static_cast<std::size_t>(tokens), 0.0f);
  std::vector<float> notBlank(place.size(), 1.0f);
  for (int64_t i = 1; i < tokens; ++i) place[static_cast<std::size_t>(i)] = static_cast<float>(i);
  place.front() = 1000.0f;
  notBlank.back() = 0.0f;
  g.floats("place", {tokens}, place);
  g.floats("notBlank", {tokens}, notBlank);
  g.floats("durations", {5}, {0.0f, 1.0f, 0.0f, 0.0f, 0.0f});
  g.floats("threshold", {}, {kSpellingLevel});
  g.floats("loudness", {}, {200.0f});
  g.floats("lateness", {}, {-100.0f});
  g.int32s("cycle", {1}, {words + 1});
  g.int32s("one", {1}, {1});
  g.int64s("scalar", {1});
  g.int64s("row", {1, 1, 1, width});
  g.node("Identity", {"input_states_1"}, {"output_states_1"});
  g.node("Identity", {"input_states_2"}, {"output_states_2"});
  g.node("Identity", {"target_length"}, {"prednet_lengths"});
  g.node("Reshape", {"targets", "scalar"}, {"fed"});
  g.node("Mod", {"fed", "cycle"}, {"wordsOut"});
  g.node("Add", {"wordsOut", "one"}, {"dueId"});
  Graph::intAttribute(g.node("Cast", {"dueId"}, {"due"}), "to", kFloat);
  Graph::intAttribute(g.node("ReduceMean", {"encoder_outputs"}, {"levelMean"}), "keepdims", 0);
  g.node("Reshape", {"levelMean", "scalar"}, {"level"});
  g.node("Sub", {"place", "due"}, {"early"});
  g.node("Mul", {"early", "early"}, {"squared"});
  g.node("Mul", {"squared", "lateness"}, {"penalty"});
  g.node("Sub", {"level", "threshold"}, {"above"});
  g.node("Mul", {"above", "loudness"}, {"sound"});
  g.node("Add", {"penalty", "sound"}, {"wordLogits"});
  g.node("Mul", {"wordLogits", "notBlank"}, {"tokenLogits"});
  writeDecoderJointOutputs(g, file);
}

}  // namespace

void writeSpellingRecogniser(const std::filesystem::path& folder, const std::vector<std::string>& words) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "config.json")
      << R"({"model_type": "nemo-conformer-tdt", "features_size": 128, "subsampling_factor": 8})";
  writeTinyFrontEnd(folder / "nemo128.onnx", true, true);
  writeTinyPublishedEncoder(folder / "encoder-model.int8.onnx", false);
  writeSpellingDecoderJoint(folder / "decoder_joint-model.int8.onnx", static_cast<int>(words.size()));
  std::ofstream vocabulary(folder / "vocab.txt");
  vocabulary << "<unk> 0\n";
  for (std::size_t k = 0; k < words.size(); ++k) vocabulary << "\u2581" << words[k] << " " << k + 1 << "\n";
  vocabulary << "<blk> " << words.size() + 1 << "\n";
}

void writePublishedRecogniser(const std::filesystem::path& folder, int tokenLogits, FrontEndCount count,
                              bool centredFrames) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "config.json")
      << R"({"model_type": "nemo-conformer-tdt", "features_size": 128, "subsampling_factor": 8})";
  writeTinyFrontEnd(folder / "nemo128.onnx", centredFrames, false, count);
  writeTinyPublishedEncoder(folder / "encoder-model.onnx", true);
  writeTinyDecoderJoint(folder / "decoder_joint-model.onnx", tokenLogits);
}

void writePublishedInt8Recogniser(const std::filesystem::path& folder, int tokenLogits, FrontEndCount count) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "config.json")
      << R"({"model_type": "nemo-conformer-tdt", "features_size": 128, "subsampling_factor": 8})";
  writeTinyFrontEnd(folder / "nemo128.onnx", true, false, count);
  writeTinyPublishedEncoder(folder / "encoder-model.int8.onnx", false);
  writeTinyDecoderJoint(folder / "decoder_joint-model.int8.onnx", tokenLogits);
}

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
  g.externalFloats("w", {2, 3}, weightsFile, 0, 6);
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

void writeTinySilero(const std::filesystem::path& file) {
  Graph g;
  g.input("input", kFloat, {-1, -1});
  g.input("state", kFloat, {2, -1, 128});
  g.input("sr", kInt64, {});
  g.output("output", kFloat, {-1, 1});
  g.output("stateN", kFloat, {2, -1, 128});
  g.node("Abs", {"input"}, {"level"});
  auto* mean = g.node("ReduceMean", {"level"}, {"mean"});
  Graph::intsAttribute(mean, "axes", {1});
  Graph::intAttribute(mean, "keepdims", 1);
  g.floats("threshold", {}, {0.05f});
  g.floats("steepness", {}, {200.0f});
  g.node("Sub", {"mean", "threshold"}, {"above"});
  g.node("Mul", {"above", "steepness"}, {"logit"});
  g.node("Sigmoid", {"logit"}, {"output"});
  g.floats("one", {}, {1.0f});
  g.node("Add", {"state", "one"}, {"stateN"});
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
