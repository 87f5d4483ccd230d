#include "platform/onnxruntime/TinyCtcModels.h"

#include <string>

#include "platform/onnxruntime/OnnxGraph.h"

namespace vocalframe::platform::testing {
namespace {

using namespace onnxgraph;
using boosting::testing::centre;
using boosting::testing::kClasses;
using boosting::testing::kFrames;
using boosting::testing::kSamplesPerFrame;
using boosting::testing::kSharpness;

// A frame dimension as declared: fixed, or free when the runtime is to allocate.
int64_t frames(const TinyCtcOptions& options) { return options.freeDimensions ? -1 : kFrames; }

void writeMelStage(const std::filesystem::path& file, const TinyCtcOptions& options) {
  Graph g;
  const int audioType = options.float16Audio ? kFloat16 : kFloat;
  if (options.rank2Audio) {
    g.input("audio", audioType, {1, kFrames * kSamplesPerFrame});
  } else {
    g.input("audio", audioType, {kFrames * kSamplesPerFrame});
  }
  g.input("audio_length", kInt32, {1});
  g.output("melspectrogram_features", kFloat, {1, 1, frames(options)});
  if (options.melLength) g.output("mel_length", kInt32, {1});
  Graph::intAttribute(g.node("Cast", {"audio"}, {"samples"}), "to", kFloat);
  g.int64s("framed", {1, kFrames, kSamplesPerFrame});
  g.int64s("row", {1, 1, kFrames});
  g.node("Reshape", {"samples", "framed"}, {"frames"});
  auto* mean = g.node("ReduceMean", {"frames"}, {"means"});
  Graph::intsAttribute(mean, "axes", {2});
  Graph::intAttribute(mean, "keepdims", 0);
  g.node("Reshape", {"means", "row"}, {"melspectrogram_features"});
  if (options.melLength) {
    g.int32s("roundUp", {1}, {kSamplesPerFrame - 1});
    g.int32s("frame", {1}, {kSamplesPerFrame});
    g.node("Add", {"audio_length", "roundUp"}, {"lengthUp"});
    g.node("Div", {"lengthUp", "frame"}, {"mel_length"});
  }
  g.write(file);
}

void writeEncoder(const std::filesystem::path& file, const TinyCtcOptions& options) {
  Graph g;
  g.input("melspectrogram_features", kFloat, {1, 1, frames(options)});
  g.input("mel_length", kInt32, {1});
  if (options.declaresInput1) g.input("input_1", kFloat16, {1, 1, 1, 1});
  const std::string head = options.postSoftmax ? "ctc_head_output" : "ctc_head_raw_output";
  const int64_t t = frames(options);
  const int64_t v = kClasses;
  std::vector<float> centres;
  for (int c = 0; c < kClasses; ++c) centres.push_back(centre(c));
  const bool classesFirst = options.head == TinyCtcHead::classesByFrames;
  if (classesFirst) {
    g.output(head, kFloat, {1, v, 1, t});
    g.int64s("column", {1, 1, 1, -1});
    g.floats("centres", {1, v, 1, 1}, centres);
  } else {
    if (options.head == TinyCtcHead::rankFive) {
      g.output(head, kFloat, {1, 1, 1, t, v});
    } else {
      g.output(head, kFloat, {1, t, v});
    }
    g.int64s("column", {1, -1, 1});
    g.floats("centres", {v}, centres);
  }
  g.floats("sharpness", {}, {-kSharpness});
  g.node("Reshape", {"melspectrogram_features", "column"}, {"x"});
  g.node("Sub", {"x", "centres"}, {"distance"});
  g.node("Mul", {"distance", "distance"}, {"squared"});
  const std::string logits = options.head == TinyCtcHead::rankFive || options.postSoftmax ? "logits" : head;
  g.node("Mul", {"squared", "sharpness"}, {logits});
  std::string scores = logits;
  if (options.postSoftmax) {
    scores = options.head == TinyCtcHead::rankFive ? "probabilities" : head;
    Graph::intAttribute(g.node("Softmax", {logits}, {scores}), "axis", classesFirst ? 1 : -1);
  }
  if (options.head == TinyCtcHead::rankFive) {
    g.int64s("five", {1, 1, 1, -1, v});
    g.node("Reshape", {scores, "five"}, {head});
  }
  g.write(file);
}

}  // namespace

void writeTinyCtcPair(const std::filesystem::path& folder, const TinyCtcOptions& options) {
  std::filesystem::create_directories(folder);
  writeMelStage(folder / "MelSpectrogram.onnx", options);
  writeEncoder(folder / "AudioEncoder.onnx", options);
}

}  // namespace vocalframe::platform::testing
