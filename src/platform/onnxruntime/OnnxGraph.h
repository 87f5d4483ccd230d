#pragma once
// A small builder of ONNX graphs for the graphs tests and benchmarks write for
// themselves: typed inputs and outputs (a negative dimension is a free one),
// initialisers inline or as external data, nodes and attributes. Test code only.

#include <onnx/onnx_pb.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace vocalframe::platform::testing::onnxgraph {

constexpr int kFloat = onnx::TensorProto::FLOAT;
constexpr int kInt32 = onnx::TensorProto::INT32;
constexpr int kInt64 = onnx::TensorProto::INT64;
constexpr int kFloat16 = onnx::TensorProto::FLOAT16;
constexpr int kInt8 = onnx::TensorProto::INT8;
constexpr int kBool = onnx::TensorProto::BOOL;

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
  // A tensor of element `type` whose `bytes` lie in `location` beside the model from byte `offset` on.
  void externalTensor(const std::string& name, int type, const std::vector<int64_t>& dims,
                      const std::string& location, std::size_t offset, std::size_t bytes) {
    auto* tensor = graph->add_initializer();
    tensor->set_name(name);
    tensor->set_data_type(type);
    for (int64_t d : dims) tensor->add_dims(d);
    tensor->set_data_location(onnx::TensorProto::EXTERNAL);
    for (const auto& [key, value] : {std::pair<const char*, std::string>{"location", location},
                                     {"offset", std::to_string(offset)},
                                     {"length", std::to_string(bytes)}}) {
      auto* entry = tensor->add_external_data();
      entry->set_key(key);
      entry->set_value(value);
    }
  }
  void externalFloats(const std::string& name, std::initializer_list<int64_t> dims,
                      const std::string& location, std::size_t offset, std::size_t count) {
    externalTensor(name, kFloat, dims, location, offset, count * sizeof(float));
  }
  void write(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    model.SerializeToOstream(&out);
  }
};

// Reads the model in `file`, lets `change` edit it and writes it back: a model one detail
// away from a contract.
inline void editModel(const std::filesystem::path& file,
                      const std::function<void(onnx::ModelProto&)>& change) {
  onnx::ModelProto model;
  {
    std::ifstream in(file, std::ios::binary);
    model.ParseFromIstream(&in);
  }
  change(model);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  model.SerializeToOstream(&out);
}

// Renames a tensor everywhere in the graph: inputs, outputs, initialisers and node ends.
inline void renameTensor(onnx::GraphProto& graph, const std::string& from, const std::string& to) {
  for (auto* values : {graph.mutable_input(), graph.mutable_output()}) {
    for (auto& value : *values) {
      if (value.name() == from) value.set_name(to);
    }
  }
  for (auto& tensor : *graph.mutable_initializer()) {
    if (tensor.name() == from) tensor.set_name(to);
  }
  for (auto& node : *graph.mutable_node()) {
    for (auto* ends : {node.mutable_input(), node.mutable_output()}) {
      for (auto& end : *ends) {
        if (end == from) end = to;
      }
    }
  }
}

// Edits the graph in `file` so that its output `output` is what `compute` makes of the value
// the graph gave for it (named by the second argument), under the output's declaration.
inline void recomputeOutput(const std::filesystem::path& file, const std::string& output,
                            const std::function<void(Graph&, const std::string&)>& compute) {
  editModel(file, [&](onnx::ModelProto& model) {
    Graph g;
    g.model = std::move(model);
    g.graph = g.model.mutable_graph();
    const std::string given = output + "_given";
    renameTensor(*g.graph, output, given);
    for (auto& value : *g.graph->mutable_output()) {
      if (value.name() == given) value.set_name(output);
    }
    compute(g, given);
    model = std::move(g.model);
  });
}

// Edits the graph in `file` so that its float output `output` comes back with `value` (a NaN,
// an infinity) at `index` along its last axis, `lastAxis` long, as a graph with a broken
// weight gives it; with `lastAxis` 0, every value of it. A value of 0 leaves it as it was.
inline void spoilOutput(const std::filesystem::path& file, const std::string& output, float value,
                        int64_t lastAxis = 0, int64_t index = 0) {
  recomputeOutput(file, output, [&](Graph& g, const std::string& given) {
    // x + value is value for a NaN or an infinity; x + 0 is x.
    if (lastAxis == 0) {
      g.floats(output + "_spoil", {}, {value});
    } else {
      std::vector<float> spoil(static_cast<std::size_t>(lastAxis), 0.0f);
      spoil.at(static_cast<std::size_t>(index)) = value;
      g.floats(output + "_spoil", {lastAxis}, spoil);
    }
    g.node("Add", {given, output + "_spoil"}, {output});
  });
}

// The declared tensor type of the graph input or output `name`.
inline onnx::TypeProto_Tensor& declaredTensor(onnx::GraphProto& graph, const std::string& name) {
  for (auto* values : {graph.mutable_input(), graph.mutable_output()}) {
    for (auto& value : *values) {
      if (value.name() == name) return *value.mutable_type()->mutable_tensor_type();
    }
  }
  throw std::invalid_argument("no graph input or output " + name);
}

// Edits the graph in `file` so that its integer output `output` gives `value` in every
// element, of its own type (an int32 one keeps the low 32 bits), as a graph that counts or
// chooses wrongly would.
inline void setIntegerOutput(const std::filesystem::path& file, const std::string& output, int64_t value) {
  recomputeOutput(file, output, [&](Graph& g, const std::string& given) {
    const int type = declaredTensor(*g.graph, output).elem_type();
    if (type == kInt64) {
      g.int64s(output + "_zero", {0});
      g.int64s(output + "_value", {value});
    } else {
      g.int32s(output + "_zero", {1}, {0});
      g.int32s(output + "_value", {1}, {static_cast<int32_t>(value)});
    }
    // given × 0 + value: the value in the given's shape.
    g.node("Mul", {given, output + "_zero"}, {output + "_zeroed"});
    g.node("Add", {output + "_zeroed", output + "_value"}, {output});
  });
}

// Edits the graph in `file` so that each row (along the last axis) of its float output
// `output` whose largest value lies at `index` comes back as `value` throughout: one voice's
// embeddings spoilt, the others' left as they were.
inline void spoilRowsPeakingAt(const std::filesystem::path& file, const std::string& output, float value,
                               int64_t index) {
  recomputeOutput(file, output, [&](Graph& g, const std::string& given) {
    auto* peak = g.node("ArgMax", {given}, {output + "_peak"});
    Graph::intAttribute(peak, "axis", -1);
    g.int64s(output + "_index", {index});
    g.node("Equal", {output + "_peak", output + "_index"}, {output + "_chosen"});
    g.floats(output + "_value", {}, {value});
    g.node("Where", {output + "_chosen", output + "_value", given}, {output});
  });
}

}  // namespace vocalframe::platform::testing::onnxgraph
