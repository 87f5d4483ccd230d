#include "platform/onnxruntime/TinyCtcModels.h"

#include <algorithm>
#include <fstream>
#include <limits>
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

// The published graph's logits: 50 m for the spelled token, -50 m + 4 for the
// blank and -8 for the rest, m the mean of a frame's features.
constexpr float kLoudnessGain = 50.0f;
constexpr float kBlankLead = 4.0f;
constexpr float kOtherPieces = -8.0f;

void writePublishedGraph(const std::filesystem::path& file, const PublishedCtcOptions& options) {
  Graph g;
  const int64_t classes = kPublishedCtcClasses;
  const int64_t blank = classes - 1;
  g.input(options.featuresName, kFloat, {-1, options.bands, -1});
  g.input("length", kInt64, {-1});
  g.output("logprobs", kFloat, {-1, -1, classes});
  std::vector<float> gains(static_cast<std::size_t>(classes), 0.0f);
  std::vector<float> offsets(static_cast<std::size_t>(classes), kOtherPieces);
  gains[kPublishedCtcTermToken] = kLoudnessGain;
  offsets[kPublishedCtcTermToken] = 0.0f;
  gains[static_cast<std::size_t>(blank)] = -kLoudnessGain;
  offsets[static_cast<std::size_t>(blank)] = kBlankLead;
  if (options.int8) {
    g.floats("gains", {1, classes}, gains);
  } else {
    const std::string weights = file.filename().string() + ".data";
    std::ofstream(file.parent_path() / weights, std::ios::binary)
        .write(reinterpret_cast<const char*>(gains.data()), static_cast<std::streamsize>(gains.size() * 4));
    g.externalFloats("gains", {1, classes}, weights, 0, gains.size());
  }
  g.floats("offsets", {classes}, offsets);
  g.int64s("start", {0});
  g.int64s("end", {std::numeric_limits<int64_t>::max()});
  g.int64s("timeAxis", {2});
  g.int64s("subsampling", {8});
  auto* mean = g.node("ReduceMean", {options.featuresName}, {"loudness"});
  Graph::intsAttribute(mean, "axes", {1});
  g.node("Slice", {"loudness", "start", "end", "timeAxis", "subsampling"}, {"kept"});
  Graph::intsAttribute(g.node("Transpose", {"kept"}, {"column"}), "perm", {0, 2, 1});
  g.node("MatMul", {"column", "gains"}, {"scaled"});
  g.node("Add", {"scaled", "offsets"}, {"logits"});
  Graph::intAttribute(g.node("LogSoftmax", {"logits"}, {"logprobs"}), "axis", -1);
  g.write(file);
}

}  // namespace

const char* const kPublishedCtcVocabulary =
    "<unk> 0\ner 1\nes 2\nub 3\nne 4\nnet 5\nnetes 6\nuber 7\n\u2581k 8\n\u2581kuber 9\n"
    "\u2581kubernetes 10\n\u2581c 11\n\u2581cuber 12\n\u2581netes 13\n\u2581 14\nk 15\nu 16\nb 17\n"
    "e 18\nr 19\nn 20\nt 21\ns 22\nc 23\np 24\nl 25\na 26\n, 27\n<blk> 28\n";

void writePublishedCtc(const std::filesystem::path& folder, const PublishedCtcOptions& options) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "config.json")
      << R"({"model_type": "nemo-conformer-ctc", "features_size": 80, "subsampling_factor": 8})";
  std::ofstream(folder / "vocab.txt", std::ios::binary) << kPublishedCtcVocabulary;
  writePublishedGraph(folder / (options.int8 ? "model.int8.onnx" : "model.onnx"), options);
}

std::vector<float> publishedCtcAudio(std::size_t sampleCount,
                                     const std::vector<std::pair<double, double>>& loudSeconds) {
  constexpr double kRate = 16000;
  constexpr std::size_t kHalfPeriod = 32;  // 250 Hz
  std::vector<float> samples(sampleCount, 0.0f);
  for (const auto& [start, end] : loudSeconds) {
    const auto first = static_cast<std::size_t>(start * kRate);
    const auto last = std::min(sampleCount, static_cast<std::size_t>(end * kRate));
    for (std::size_t s = first; s < last; ++s) samples[s] = (s / kHalfPeriod) % 2 == 0 ? 0.5f : -0.5f;
  }
  return samples;
}

void writeTinyCtcPair(const std::filesystem::path& folder, const TinyCtcOptions& options) {
  std::filesystem::create_directories(folder);
  writeMelStage(folder / "MelSpectrogram.onnx", options);
  writeEncoder(folder / "AudioEncoder.onnx", options);
}

}  // namespace vocalframe::platform::testing
