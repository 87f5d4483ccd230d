#include "platform/onnxruntime/TinyEouModels.h"

#include "platform/onnxruntime/OnnxGraph.h"

namespace vocalframe::platform::testing {

namespace {

using namespace onnxgraph;

void castTo(Graph& g, const std::string& from, const std::string& to, int type) {
  Graph::intAttribute(g.node("Cast", {from}, {to}), "to", type);
}

void writeEncoder(const std::filesystem::path& file, int melFrames, int preCacheFrames, int encoderFrames) {
  Graph g;
  g.input("audio_signal", kFloat, {1, 128, melFrames});
  g.input("audio_length", kInt32, {1});
  g.input("pre_cache", kFloat, {1, 128, preCacheFrames});
  g.input("cache_last_channel", kFloat, {17, 1, 70, 512});
  g.input("cache_last_time", kFloat, {17, 1, 512, 8});
  g.input("cache_last_channel_len", kInt32, {1});
  g.output("encoded_output", kFloat, {1, 4, encoderFrames});
  g.output("new_pre_cache", kFloat, {1, 128, preCacheFrames});
  g.output("new_cache_last_channel", kFloat, {17, 1, 70, 512});
  g.output("new_cache_last_time", kFloat, {17, 1, 512, 8});
  g.output("new_cache_last_channel_len", kInt32, {1});
  g.floats("one", {}, {1.0f});
  g.int32s("oneInt", {}, {1});
  g.int64s("encodedShape", {1, 4, encoderFrames});
  g.int64s("scalarShape", {1, 1, 1});
  g.int64s("starts", {melFrames - preCacheFrames});
  g.int64s("ends", {melFrames});
  g.int64s("axes", {2});
  castTo(g, "cache_last_channel_len", "lengthFloat", kFloat);
  g.node("Reshape", {"lengthFloat", "scalarShape"}, {"lengthCell"});
  g.node("Expand", {"lengthCell", "encodedShape"}, {"encoded_output"});
  g.node("Slice", {"audio_signal", "starts", "ends", "axes"}, {"new_pre_cache"});
  g.node("Add", {"cache_last_channel", "one"}, {"new_cache_last_channel"});
  g.node("Add", {"cache_last_time", "one"}, {"new_cache_last_time"});
  g.node("Add", {"cache_last_channel_len", "oneInt"}, {"new_cache_last_channel_len"});
  g.write(file);
}

void writeDecoder(const std::filesystem::path& file) {
  Graph g;
  g.input("targets", kInt32, {1, 1});
  g.input("target_length", kInt32, {1});
  g.input("h_in", kFloat, {1, 1, 640});
  g.input("c_in", kFloat, {1, 1, 640});
  g.output("decoder", kFloat, {1, 2, 1});
  g.output("h_out", kFloat, {1, 1, 640});
  g.output("c_out", kFloat, {1, 1, 640});
  g.floats("one", {}, {1.0f});
  g.int64s("cellShape", {1, 1, 1});
  g.int64s("zero", {0});
  g.int64s("oneIndex", {1});
  g.int64s("lastAxis", {2});
  castTo(g, "targets", "targetFloat", kFloat);
  g.node("Reshape", {"targetFloat", "cellShape"}, {"targetCell"});
  g.node("Slice", {"h_in", "zero", "oneIndex", "lastAxis"}, {"hiddenCell"});
  Graph::intAttribute(g.node("Concat", {"targetCell", "hiddenCell"}, {"decoder"}), "axis", 1);
  g.node("Add", {"h_in", "one"}, {"h_out"});
  g.node("Add", {"c_in", "one"}, {"c_out"});
  g.write(file);
}

void writeJoint(const std::filesystem::path& file, int eouFromChunk) {
  Graph g;
  g.input("encoder_step", kFloat, {1, 4, 1});
  g.input("decoder_step", kFloat, {1, 2, 1});
  g.output("token_id", kInt32, {1});
  g.int64s("flat", {-1});
  g.int64s("first", {0});
  g.int64s("second", {1});
  g.floats("five", {}, {5.0f});
  g.floats("blank", {1}, {1026.0f});
  g.floats("endOfUtterance", {1}, {1024.0f});
  g.floats("eouChunk", {}, {static_cast<float>(eouFromChunk)});
  g.node("Reshape", {"encoder_step", "flat"}, {"encoderFlat"});
  g.node("Reshape", {"decoder_step", "flat"}, {"decoderFlat"});
  g.node("Gather", {"encoderFlat", "first"}, {"chunk"});
  g.node("Gather", {"decoderFlat", "second"}, {"emitted"});
  g.node("Equal", {"emitted", "chunk"}, {"due"});
  g.node("Add", {"emitted", "five"}, {"candidate"});
  g.node("Where", {"due", "candidate", "blank"}, {"word"});
  g.node("GreaterOrEqual", {"chunk", "eouChunk"}, {"ended"});
  g.node("Where", {"ended", "endOfUtterance", "word"}, {"token"});
  castTo(g, "token", "token_id", kInt32);
  g.write(file);
}

}  // namespace

void writeTinyEouModels(const std::filesystem::path& folder, int melFrames, int preCacheFrames,
                        int encoderFrames, int eouFromChunk) {
  std::filesystem::create_directories(folder);
  writeEncoder(folder / "streaming_encoder.onnx", melFrames, preCacheFrames, encoderFrames);
  writeDecoder(folder / "decoder.onnx");
  writeJoint(folder / "joint_decision.onnx", eouFromChunk);
}

}  // namespace vocalframe::platform::testing
