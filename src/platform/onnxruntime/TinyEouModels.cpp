#include "platform/onnxruntime/TinyEouModels.h"

#include <limits>

#include "platform/onnxruntime/OnnxGraph.h"

namespace vocalframe::platform::testing {

namespace {

using namespace onnxgraph;

void eouCast(Graph& g, const std::string& from, const std::string& to, int type) {
  Graph::intAttribute(g.node("Cast", {from}, {to}), "to", type);
}

void eouMean(Graph& g, const std::string& from, const std::string& to, std::initializer_list<int64_t> axes) {
  auto* mean = g.node("ReduceMean", {from}, {to});
  Graph::intsAttribute(mean, "axes", axes);
  Graph::intAttribute(mean, "keepdims", 1);
}

// Element 0 of `from` as a float [1, 1, 1].
void eouFirstCell(Graph& g, const std::string& from, const std::string& to) {
  g.node("Reshape", {from, "flat"}, {to + "Flat"});
  g.node("Slice", {to + "Flat", "zero", "one"}, {to + "First"});
  eouCast(g, to + "First", to + "Float", kFloat);
  g.node("Reshape", {to + "Float", "cellShape"}, {to});
}

void writeEouEncoder(const std::filesystem::path& file) {
  Graph g;
  g.input("mel", kFloat, {1, 128, -1});
  g.input("mel_length", kInt32, {1});
  g.input("cache_last_channel", kFloat, {1, 17, 70, 512});
  g.input("cache_last_time", kFloat, {1, 17, 512, 8});
  g.input("cache_last_channel_len", kInt32, {1});
  g.output("encoder", kFloat, {1, 512, -1});
  g.output("encoder_length", kInt32, {1});
  g.output("cache_last_channel_next", kFloat, {1, 17, 70, 512});
  g.output("cache_last_time_next", kFloat, {1, 17, 512, 8});
  g.output("cache_last_channel_len_next", kInt32, {1});
  g.floats("loudLevel", {}, {kTinyEouLoudLevel});
  g.floats("zeroFloat", {}, {0.0f});
  g.floats("three", {}, {3.0f});
  g.int64s("flat", {-1});
  g.int64s("zero", {0});
  g.int64s("one", {1});
  g.int64s("two", {2});
  g.int64s("three64", {3});
  g.int64s("cellShape", {1, 1, 1});
  g.int64s("levelRows", {1, 511, 1});
  g.int64s("sliceStart", {0});
  g.int64s("sliceEnd", {std::numeric_limits<int64_t>::max()});
  g.int64s("sliceStep", {8});
  // Whether the chunk is loud, as 0 or 1 in each type the caches take.
  eouMean(g, "mel", "level", {1, 2});
  g.node("Greater", {"level", "loudLevel"}, {"loud"});
  eouCast(g, "loud", "loudFloat", kFloat);
  eouCast(g, "loud", "loudInt3d", kInt32);
  g.node("Reshape", {"loudInt3d", "one"}, {"loudInt"});
  g.node("Add", {"cache_last_channel", "loudFloat"}, {"cache_last_channel_next"});
  g.node("Add", {"cache_last_time", "loudFloat"}, {"cache_last_time_next"});
  g.node("Add", {"cache_last_channel_len", "loudInt"}, {"cache_last_channel_len_next"});
  // Loud chunks before: the mean of what the three caches bring.
  eouFirstCell(g, "cache_last_channel", "channelCount");
  eouFirstCell(g, "cache_last_time", "timeCount");
  eouFirstCell(g, "cache_last_channel_len", "lengthCount");
  g.node("Add", {"channelCount", "timeCount"}, {"twoCounts"});
  g.node("Add", {"twoCounts", "lengthCount"}, {"threeCounts"});
  g.node("Div", {"threeCounts", "three"}, {"count"});
  // T frames: every eighth mel frame.
  g.node("Slice", {"mel", "sliceStart", "sliceEnd", "two", "sliceStep"}, {"kept"});
  eouMean(g, "kept", "keptRow", {1});
  g.node("Mul", {"keptRow", "zeroFloat"}, {"zeroRow"});
  g.node("Add", {"zeroRow", "count"}, {"countRow"});
  g.node("Add", {"zeroRow", "level"}, {"levelRow"});
  g.node("Expand", {"levelRow", "levelRows"}, {"levelRest"});
  Graph::intAttribute(g.node("Concat", {"countRow", "levelRest"}, {"encoder"}), "axis", 1);
  g.node("Shape", {"kept"}, {"keptShape"});
  g.node("Slice", {"keptShape", "two", "three64"}, {"frames"});
  eouCast(g, "frames", "encoder_length", kInt32);
  g.write(file);
}

void writeEouDecoder(const std::filesystem::path& file) {
  Graph g;
  g.input("targets", kInt32, {1, 1});
  g.input("target_length", kInt32, {1});
  g.input("h_in", kFloat, {1, 1, 640});
  g.input("c_in", kFloat, {1, 1, 640});
  g.output("decoder", kFloat, {1, 640, 1});
  g.output("h_out", kFloat, {1, 1, 640});
  g.output("c_out", kFloat, {1, 1, 640});
  g.floats("one", {}, {1.0f});
  g.int64s("cellShape", {1, 1, 1});
  g.int64s("rest", {1});
  g.int64s("end", {640});
  g.int64s("channelAxis", {1});
  eouCast(g, "targets", "targetFloat", kFloat);
  g.node("Reshape", {"targetFloat", "cellShape"}, {"targetCell"});
  Graph::intsAttribute(g.node("Transpose", {"h_in"}, {"hidden"}), "perm", {0, 2, 1});
  g.node("Slice", {"hidden", "rest", "end", "channelAxis"}, {"hiddenRest"});
  Graph::intAttribute(g.node("Concat", {"targetCell", "hiddenRest"}, {"decoder"}), "axis", 1);
  g.node("Add", {"h_in", "one"}, {"h_out"});
  g.node("Add", {"c_in", "one"}, {"c_out"});
  g.write(file);
}

void writeEouJoint(const std::filesystem::path& file) {
  Graph g;
  g.input("encoder", kFloat, {1, 512, -1});
  g.input("decoder", kFloat, {1, 640, -1});
  g.output("token_id", kInt32, {1, -1, -1});
  g.output("token_prob", kFloat, {1, -1, -1});
  g.output("duration", kInt32, {1, -1, -1});
  g.int64s("first", {0});
  g.int64s("second", {1});
  g.int64s("third", {2});
  g.int64s("channelAxis", {1});
  g.floats("zeroFloat", {}, {0.0f});
  g.floats("oneFloat", {}, {1.0f});
  g.floats("five", {}, {5.0f});
  g.floats("loudLevel", {}, {kTinyEouLoudLevel});
  g.floats("blank", {1}, {1026.0f});
  g.floats("endOfUtterance", {1}, {1024.0f});
  // Channels 0 and 1 of every frame as [1, T, 1], channel 1 of every step as [1, 1, U]:
  // the comparisons broadcast to [1, T, U].
  g.node("Slice", {"encoder", "first", "second", "channelAxis"}, {"loudRow"});
  g.node("Slice", {"encoder", "second", "third", "channelAxis"}, {"levelRow"});
  Graph::intsAttribute(g.node("Transpose", {"loudRow"}, {"loudBefore"}), "perm", {0, 2, 1});
  Graph::intsAttribute(g.node("Transpose", {"levelRow"}, {"level"}), "perm", {0, 2, 1});
  g.node("Slice", {"decoder", "second", "third", "channelAxis"}, {"emitted"});
  g.node("Greater", {"level", "loudLevel"}, {"loud"});
  g.node("Equal", {"emitted", "loudBefore"}, {"due"});
  g.node("And", {"loud", "due"}, {"speaks"});
  g.node("Add", {"emitted", "five"}, {"word"});
  g.node("Where", {"speaks", "word", "blank"}, {"heard"});
  g.node("Not", {"loud"}, {"quiet"});
  g.node("Greater", {"emitted", "zeroFloat"}, {"spoke"});
  g.node("And", {"quiet", "spoke"}, {"ended"});
  g.node("Where", {"ended", "endOfUtterance", "heard"}, {"token"});
  eouCast(g, "token", "token_id", kInt32);
  g.node("Mul", {"token", "zeroFloat"}, {"zeros"});
  g.node("Add", {"zeros", "oneFloat"}, {"token_prob"});
  eouCast(g, "zeros", "duration", kInt32);
  g.write(file);
}

}  // namespace

void writeTinyEouModels(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  writeEouEncoder(folder / "streaming_encoder.int8.onnx");
  writeEouDecoder(folder / "decoder.int8.onnx");
  writeEouJoint(folder / "joint_decision.int8.onnx");
}

}  // namespace vocalframe::platform::testing
