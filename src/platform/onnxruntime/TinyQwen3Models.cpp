#include "platform/onnxruntime/TinyQwen3Models.h"

#include "platform/onnxruntime/OnnxGraph.h"

namespace vocalframe::platform::testing {

namespace {

using namespace onnxgraph;

constexpr int64_t kVocab = 151936;
constexpr int64_t kCapacity = 512;

void writeFrontEnd(const std::filesystem::path& file) {
  Graph g;
  g.input("input_features", kFloat, {1, -1, 128});
  g.output("conv_output", kFloat, {1, -1, 896});
  g.int64s("width", {1, 1, 896});
  auto* bands = g.node("ReduceMean", {"input_features"}, {"frames"});  // [1, T, 1]
  Graph::intsAttribute(bands, "axes", {2});
  Graph::intsAttribute(g.node("Transpose", {"frames"}, {"signal"}), "perm", {0, 2, 1});  // [1, 1, T]
  std::string from = "signal";
  for (const char* to : {"half", "quarter", "eighth"}) {
    auto* pool = g.node("AveragePool", {from}, {to});
    Graph::intsAttribute(pool, "kernel_shape", {3});
    Graph::intsAttribute(pool, "strides", {2});
    Graph::intsAttribute(pool, "pads", {1, 1});
    from = to;
  }
  Graph::intsAttribute(g.node("Transpose", {"eighth"}, {"rows"}), "perm", {0, 2, 1});
  g.node("Expand", {"rows", "width"}, {"conv_output"});
  g.write(file);
}

void writeEncoder(const std::filesystem::path& file) {
  Graph g;
  g.input("conv_output", kFloat, {1, -1, 896});
  g.input("feature_attention_mask", kBool, {1, -1});
  g.output("audio_features", kFloat, {1, -1, 1024});
  g.int64s("two", {2});
  g.int64s("width", {1, 1, 1024});
  Graph::intsAttribute(g.node("ReduceMean", {"conv_output"}, {"means"}), "axes", {2});
  Graph::intAttribute(g.node("Cast", {"feature_attention_mask"}, {"maskFloats"}), "to", kFloat);
  g.node("Unsqueeze", {"maskFloats", "two"}, {"maskColumn"});
  g.node("Mul", {"means", "maskColumn"}, {"kept"});
  g.node("Expand", {"kept", "width"}, {"audio_features"});
  g.write(file);
}

// The rows of the fed positions: ±(position + 1) in every value.
void writeDelta(Graph& g, const std::string& output, const char* sign) {
  g.node("Mul", {"positionsPlusOne", sign}, {output + "Values"});
  g.node("Reshape", {output + "Values", "rowShape"}, {output + "Column"});
  g.node("Expand", {output + "Column", "rowWidth"}, {output});
}

// How many cache positions hold the rows a pass at that position hands back.
void countFilled(Graph& g) {
  g.int64s("starts", {0, 0, 0, 0});
  g.int64s("ends", {1, kCapacity, 1, 1});
  g.node("Slice", {"past_key_0", "starts", "ends"}, {"firstKeys"});
  g.node("Slice", {"past_value_1", "starts", "ends"}, {"firstValues"});
  g.node("Range", {"zeroScalar", "capacityScalar", "oneScalar"}, {"cells"});
  Graph::intAttribute(g.node("Cast", {"cells"}, {"cellFloats"}), "to", kFloat);
  g.node("Add", {"cellFloats", "oneF"}, {"expectedKeys"});
  g.node("Reshape", {"expectedKeys", "cacheColumn"}, {"expectedKeyColumn"});
  g.node("Neg", {"expectedKeyColumn"}, {"expectedValueColumn"});
  g.node("Equal", {"firstKeys", "expectedKeyColumn"}, {"keysThere"});
  g.node("Equal", {"firstValues", "expectedValueColumn"}, {"valuesThere"});
  g.node("And", {"keysThere", "valuesThere"}, {"there"});
  Graph::intAttribute(g.node("Cast", {"there"}, {"thereFloats"}), "to", kFloat);
  Graph::intAttribute(g.node("ReduceSum", {"thereFloats"}, {"filled"}), "keepdims", 0);
}

// As the published decoder embeds the audio: every placeholder takes the audio row of its
// rank among the placeholders, clamped to [0, A − 1], gathered on every pass whether or not
// the pass holds placeholders. With no audio rows the clamp gives −1 and the gather fails,
// as the published graph does. The rows gathered add nothing to the scores.
void gatherAudioRows(Graph& g) {
  Graph::intAttribute(g.node("Cast", {"isPad"}, {"padIndices"}), "to", kInt64);
  g.node("CumSum", {"padIndices", "oneScalar"}, {"padCounts"});
  g.node("Sub", {"padCounts", "one"}, {"padRanks"});
  g.node("Sub", {"audioRows", "oneScalar"}, {"lastAudioRow"});
  g.node("Clip", {"padRanks", "zeroScalar", "lastAudioRow"}, {"audioRanks"});
  g.node("Unsqueeze", {"audioRanks", "two"}, {"audioRankColumn"});
  g.node("Shape", {"input_ids"}, {"fedShape"});
  g.node("Gather", {"audioShape", "two"}, {"audioWidth"});
  Graph::intAttribute(g.node("Concat", {"fedShape", "audioWidth"}, {"gatherShape"}), "axis", 0);
  g.node("Expand", {"audioRankColumn", "gatherShape"}, {"gatherIndices"});
  Graph::intAttribute(g.node("GatherElements", {"audio_features", "gatherIndices"}, {"embedded"}), "axis", 1);
  Graph::intAttribute(g.node("ReduceSum", {"embedded"}, {"embeddedSum"}), "keepdims", 0);
  g.node("Mul", {"embeddedSum", "nothing"}, {"audioTerm"});
}

void writeDecoder(const std::filesystem::path& file, int stopAt, const std::string& cachePositionName) {
  Graph g;
  g.input("input_ids", kInt64, {1, -1});
  g.input("audio_features", kFloat, {1, -1, 1024});
  g.input("attention_mask", kInt64, {1, -1});
  g.input(cachePositionName, kInt64, {-1});
  const char* caches[] = {"key_0", "value_0", "key_1", "value_1"};
  for (const char* cache : caches) g.input(std::string("past_") + cache, kFloat, {1, kCapacity, 2, 4});
  g.output("logits", kFloat, {1, -1, kVocab});
  for (const char* cache : caches) g.output(std::string("present_") + cache, kFloat, {1, -1, 2, 4});
  g.int64s("zero", {0});
  g.int64s("one", {1});
  g.int64s("two", {2});
  g.int64s("capacity", {kCapacity});
  g.int64s("vocab", {kVocab});
  g.int64s("rowShape", {1, -1, 1, 1});
  g.int64s("rowWidth", {1, 1, 2, 4});
  g.int64s("cacheColumn", {1, kCapacity, 1, 1});
  g.int64s("scoreShape", {1, 1, kVocab});
  g.floats("oneF", {}, {1.0f});
  g.floats("plus", {}, {1.0f});
  g.floats("minus", {}, {-1.0f});
  g.floats("base", {}, {1000.0f});
  g.floats("nothing", {}, {0.0f});
  g.floats("noneF", {}, {0.0f});
  g.floats("pad", {}, {151676.0f});
  g.floats("stopAt", {}, {static_cast<float>(stopAt)});
  g.floats("stop", {1}, {151645.0f});
  for (const char* name : {"zero", "one", "capacity", "vocab"})
    g.node("Squeeze", {name}, {std::string(name) + "Scalar"});
  Graph::intAttribute(g.node("Cast", {cachePositionName}, {"positionFloats"}), "to", kFloat);
  g.node("Add", {"positionFloats", "oneF"}, {"positionsPlusOne"});
  for (const char* cache : caches)
    writeDelta(g, std::string("present_") + cache, cache[0] == 'k' ? "plus" : "minus");
  countFilled(g);
  // The fed positions the mask lets through, and placeholders beyond the audio rows given.
  Graph::intAttribute(g.node("Cast", {"attention_mask"}, {"maskFloats"}), "to", kFloat);
  Graph::intAttribute(g.node("ReduceSum", {"maskFloats"}, {"seen"}), "keepdims", 0);
  Graph::intAttribute(g.node("Cast", {"input_ids"}, {"idFloats"}), "to", kFloat);
  g.node("Equal", {"idFloats", "pad"}, {"isPad"});
  Graph::intAttribute(g.node("Cast", {"isPad"}, {"padFloats"}), "to", kFloat);
  Graph::intAttribute(g.node("ReduceSum", {"padFloats"}, {"pads"}), "keepdims", 0);
  g.node("Shape", {"audio_features"}, {"audioShape"});
  g.node("Gather", {"audioShape", "oneScalar"}, {"audioRows"});
  Graph::intAttribute(g.node("Cast", {"audioRows"}, {"audioRowFloats"}), "to", kFloat);
  g.node("Sub", {"pads", "audioRowFloats"}, {"padsBeyondRows"});
  g.node("Greater", {"pads", "noneF"}, {"hasPads"});
  g.node("Where", {"hasPads", "padsBeyondRows", "noneF"}, {"unmatched"});
  gatherAudioRows(g);
  g.node("Add", {"filled", "seen"}, {"offset"});
  g.node("Add", {"offset", "unmatched"}, {"shift"});
  g.node("Add", {"shift", "audioTerm"}, {"shiftEmbedded"});
  g.node("Add", {"shiftEmbedded", "base"}, {"candidate"});
  g.node("GreaterOrEqual", {"candidate", "stopAt"}, {"ended"});
  g.node("Where", {"ended", "stop", "candidate"}, {"token"});
  g.node("Range", {"zeroScalar", "vocabScalar", "oneScalar"}, {"ids"});
  Graph::intAttribute(g.node("Cast", {"ids"}, {"vocabFloats"}), "to", kFloat);
  g.node("Sub", {"vocabFloats", "token"}, {"distance"});
  g.node("Abs", {"distance"}, {"farness"});
  g.node("Neg", {"farness"}, {"scores"});
  g.node("Reshape", {"scores", "scoreShape"}, {"scoreRow"});
  g.node("Shape", {"input_ids"}, {"idShape"});
  g.node("Gather", {"idShape", "one"}, {"fed"});
  Graph::intAttribute(g.node("Concat", {"one", "fed", "one"}, {"logitRows"}), "axis", 0);
  g.node("Expand", {"scoreRow", "logitRows"}, {"logits"});
  g.write(file);
}

}  // namespace

void writeTinyQwen3Models(const std::filesystem::path& folder, int stopAt,
                          const std::string& cachePositionName) {
  std::filesystem::create_directories(folder);
  writeFrontEnd(folder / "conv_frontend.onnx");
  writeEncoder(folder / "encoder.int8.onnx");
  writeDecoder(folder / "decoder.int8.onnx", stopAt, cachePositionName);
}

}  // namespace vocalframe::platform::testing
