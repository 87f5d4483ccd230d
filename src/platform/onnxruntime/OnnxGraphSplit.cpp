#include "platform/onnxruntime/OnnxGraphSplit.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <set>

namespace vocalframe::platform {
namespace {

// What a value is computed from: the split input, other graph inputs, or neither (a constant).
enum Reads : unsigned { kNothing = 0, kSplitInput = 1, kOtherInput = 2 };

bool holdsSubgraph(const onnx::NodeProto& node) {
  return std::ranges::any_of(node.attribute(), [](const onnx::AttributeProto& attribute) {
    return attribute.has_g() || attribute.graphs_size() > 0;
  });
}

// A model with `from`'s versions, operator sets and functions, and an empty graph.
onnx::ModelProto emptyLike(const onnx::ModelProto& from) {
  onnx::ModelProto model;
  model.set_ir_version(from.ir_version());
  *model.mutable_opset_import() = from.opset_import();
  *model.mutable_functions() = from.functions();
  model.set_producer_name(from.producer_name());
  model.set_domain(from.domain());
  model.mutable_graph()->set_name(from.graph().name());
  return model;
}

class Splitter {
 public:
  Splitter(const onnx::GraphProto& graph, const std::string& input) : graph_(graph), input_(input) {}

  std::optional<GraphSplit> split() {
    if (graph_.sparse_initializer_size() > 0 || !classify()) return std::nullopt;
    std::vector<std::string> independentOutputs, dependentOutputs;
    for (const auto& output : graph_.output()) {
      const auto reads = reads_.find(output.name());
      // An output that is a graph input or a weight as it stands is no part's work.
      if (reads == reads_.end() || !producedByNode_.contains(output.name())) return std::nullopt;
      (reads->second & kSplitInput ? dependentOutputs : independentOutputs).push_back(output.name());
    }
    const auto dependentNodes = nodesOf(true, {dependentOutputs.begin(), dependentOutputs.end()});
    const auto handedOver = valuesHandedOver(dependentNodes);
    std::set<std::string> wanted(independentOutputs.begin(), independentOutputs.end());
    for (const auto& name : handedOver) {
      if (producedByNode_.contains(name)) wanted.insert(name);
    }
    const auto independentNodes = nodesOf(false, wanted);
    const auto working = std::ranges::count_if(
        independentNodes, [&](int i) { return nodeReads_[static_cast<std::size_t>(i)] == kOtherInput; });
    if (dependentNodes.empty() || working == 0) return std::nullopt;

    GraphSplit split;
    auto& independent = *split.independent.mutable_graph();
    auto& dependent = *split.dependent.mutable_graph();
    addNodes(independent, independentNodes);
    addNodes(dependent, dependentNodes);
    for (const auto& value : graph_.input()) {
      if (reads_[value.name()] == kOtherInput && readsValue(independent, value.name()))
        *independent.add_input() = value;
    }
    for (const auto& name : independentOutputs) *independent.add_output() = declared(name, split.untyped);
    *dependent.add_input() = declared(input_, split.untyped);
    for (const auto& name : handedOver) {
      *dependent.add_input() = declared(name, split.untyped);
      // A graph output of the independent side is given once, as such.
      if (producedByNode_.contains(name) &&
          std::ranges::find(independentOutputs, name) == independentOutputs.end())
        *independent.add_output() = declared(name, split.untyped);
    }
    for (const auto& name : dependentOutputs) *dependent.add_output() = declared(name, split.untyped);
    std::ranges::sort(split.untyped);
    const auto [last, end] = std::ranges::unique(split.untyped);
    split.untyped.erase(last, end);
    return split;
  }

 private:
  // Marks every value with what it reads; false when a node reads a value made by no earlier
  // node (an unsorted graph, or one that reads an outer scope) or holds a subgraph.
  bool classify() {
    for (const auto& tensor : graph_.initializer()) reads_[tensor.name()] = kNothing;
    bool found = false;
    for (const auto& value : graph_.input()) {
      // An input with a default among the weights stays a constant here.
      if (reads_.contains(value.name())) continue;
      reads_[value.name()] = value.name() == input_ ? kSplitInput : kOtherInput;
      found = found || value.name() == input_;
    }
    if (!found) return false;
    for (const auto& node : graph_.node()) {
      if (holdsSubgraph(node)) return false;
      unsigned reads = kNothing;
      for (const auto& name : node.input()) {
        if (name.empty()) continue;
        const auto known = reads_.find(name);
        if (known == reads_.end()) return false;
        reads |= known->second;
      }
      nodeReads_.push_back(reads);
      for (const auto& name : node.output()) {
        if (name.empty()) continue;
        reads_[name] = reads;
        producedByNode_.insert(name);
      }
    }
    return true;
  }

  // The nodes of one side: its own, and the constant ones it needs, in graph order.
  std::vector<int> nodesOf(bool dependentSide, std::set<std::string> needed) const {
    std::vector<int> nodes;
    for (int i = graph_.node_size() - 1; i >= 0; --i) {
      const auto& node = graph_.node(i);
      const unsigned reads = nodeReads_[static_cast<std::size_t>(i)];
      const bool own = dependentSide ? (reads & kSplitInput) != 0 : reads == kOtherInput;
      const bool neededConstant =
          reads == kNothing &&
          std::ranges::any_of(node.output(), [&](const auto& name) { return needed.contains(name); });
      if (!own && !neededConstant) continue;
      nodes.push_back(i);
      needed.insert(node.input().begin(), node.input().end());
    }
    std::ranges::reverse(nodes);
    return nodes;
  }

  // What the dependent nodes read of the other side, in order of first reading.
  std::vector<std::string> valuesHandedOver(const std::vector<int>& dependentNodes) const {
    std::vector<std::string> values;
    for (int i : dependentNodes) {
      for (const auto& name : graph_.node(i).input()) {
        if (name.empty() || reads_.at(name) != kOtherInput) continue;
        if (std::ranges::find(values, name) == values.end()) values.push_back(name);
      }
    }
    return values;
  }

  // Copies the nodes and the weights they read.
  void addNodes(onnx::GraphProto& part, const std::vector<int>& nodes) const {
    std::set<std::string> read;
    for (int i : nodes) {
      *part.add_node() = graph_.node(i);
      read.insert(graph_.node(i).input().begin(), graph_.node(i).input().end());
    }
    for (const auto& tensor : graph_.initializer()) {
      if (read.contains(tensor.name())) *part.add_initializer() = tensor;
    }
  }

  static bool readsValue(const onnx::GraphProto& part, const std::string& name) {
    return std::ranges::any_of(part.node(), [&](const onnx::NodeProto& node) {
      return std::ranges::find(node.input(), name) != node.input().end();
    });
  }

  // The graph's declaration of a value, or its bare name (noted in `untyped`) when the graph
  // states no type for it.
  onnx::ValueInfoProto declared(const std::string& name, std::vector<std::string>& untyped) const {
    for (const auto* values : {&graph_.input(), &graph_.output(), &graph_.value_info()}) {
      const auto found = std::ranges::find(*values, name, &onnx::ValueInfoProto::name);
      if (found != values->end() && found->type().has_tensor_type() &&
          found->type().tensor_type().elem_type() != onnx::TensorProto::UNDEFINED)
        return *found;
    }
    untyped.push_back(name);
    onnx::ValueInfoProto bare;
    bare.set_name(name);
    return bare;
  }

  const onnx::GraphProto& graph_;
  const std::string& input_;
  std::map<std::string, unsigned> reads_;
  std::set<std::string> producedByNode_;
  std::vector<unsigned> nodeReads_;
};

std::optional<std::size_t> number(const std::string& text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool staysInFolder(const std::filesystem::path& location) {
  return !location.empty() && location.is_relative() &&
         std::ranges::none_of(location, [](const std::filesystem::path& part) { return part == ".."; });
}

bool inlineTensor(onnx::TensorProto& tensor, const std::filesystem::path& folder) {
  std::filesystem::path location;
  std::size_t offset = 0;
  std::optional<std::size_t> length;
  for (const auto& entry : tensor.external_data()) {
    if (entry.key() == "location") {
      location = entry.value();
    } else if (entry.key() == "offset" || entry.key() == "length") {
      const auto value = number(entry.value());
      if (!value) return false;
      (entry.key() == "offset" ? offset : length.emplace()) = *value;
    }
  }
  if (!staysInFolder(location)) return false;
  std::ifstream in(folder / location, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const auto size = static_cast<std::size_t>(in.tellg());
  if (offset > size) return false;
  const std::size_t bytes = length.value_or(size - offset);
  if (bytes > size - offset) return false;
  std::string data(bytes, '\0');
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in.read(data.data(), static_cast<std::streamsize>(bytes))) return false;
  tensor.set_raw_data(std::move(data));
  tensor.clear_external_data();
  tensor.set_data_location(onnx::TensorProto::DEFAULT);
  return true;
}

}  // namespace

std::optional<GraphSplit> splitGraph(const onnx::ModelProto& model, const std::string& input) {
  auto split = Splitter(model.graph(), input).split();
  if (!split) return std::nullopt;
  for (auto* part : {&split->independent, &split->dependent}) {
    onnx::GraphProto graph = std::move(*part->mutable_graph());
    *part = emptyLike(model);
    graph.set_name(model.graph().name());
    *part->mutable_graph() = std::move(graph);
  }
  return split;
}

bool inlineExternalData(onnx::ModelProto& model, const std::filesystem::path& modelFile) {
  for (auto& tensor : *model.mutable_graph()->mutable_initializer()) {
    if (tensor.data_location() == onnx::TensorProto::EXTERNAL &&
        !inlineTensor(tensor, modelFile.parent_path()))
      return false;
  }
  for (const auto& node : model.graph().node()) {
    for (const auto& attribute : node.attribute()) {
      if (attribute.has_t() && attribute.t().data_location() == onnx::TensorProto::EXTERNAL) return false;
    }
  }
  return true;
}

}  // namespace vocalframe::platform
