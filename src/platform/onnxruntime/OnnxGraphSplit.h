#pragma once
// Cuts an ONNX graph in two along one of its inputs: the part that never reads that input
// (run once for many values of it) and the part that does. Pure work on the model's
// protobuf; any thread.

#include <onnx/onnx_pb.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vocalframe::platform {

struct GraphSplit {
  // Every node that does not depend on the input; its outputs are the graph's outputs that
  // do not depend on it either, then the values handed over.
  onnx::ModelProto independent;
  // The nodes that do: its inputs are the input, then the values handed over (a graph
  // input or an output of `independent`, under its name in the graph).
  onnx::ModelProto dependent;
  // Handed-over values whose type the graph does not state: `dependent` declares them
  // without one, and `independent` gives them as outputs without one.
  std::vector<std::string> untyped;
};

// Nullopt when `input` is no input of the graph, when either part would be empty, when a
// graph output of the independent side is no node's output, or when the graph holds
// subgraphs or sparse initialisers (whose reads this cut does not follow).
std::optional<GraphSplit> splitGraph(const onnx::ModelProto& model, const std::string& input);

// Reads the weights that `model`'s initialisers keep beside `modelFile` into the model
// itself, so it can be loaded from memory. False, leaving the model part-read, when a
// location leaves the model's folder or the bytes are not there.
bool inlineExternalData(onnx::ModelProto& model, const std::filesystem::path& modelFile);

}  // namespace vocalframe::platform
