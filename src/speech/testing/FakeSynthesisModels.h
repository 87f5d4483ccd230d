#pragma once
// Fake synthesis models for the synthesizer's logic tests, registered on a
// `FakeModelRuntime` under their file names in a repository folder:
// - cond_step writes its conditioning's first value into cache slot [0, 0, position]
//   of every layer and advances every position by one;
// - flowlm_step advances the positions too, notes the position where a chunk starts
//   (its "sequence" is not a number), and gives as transformer output the step within
//   the chunk and as end-of-speech logit what `eosLogit(step)` says;
// - the flow decoder's velocity is constant, and every (s, t) it is called with is kept;
// - the Mimi decoder echoes its latent's first value as 1920 samples and counts calls
//   in each of its [1]-shaped states.
// `copyCaches` off makes the text model fakes leave the 4 MB caches untouched, for
// measuring the synthesizer's own cost. Any output can be left out by name. Test code only.

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "speech/foundation/FakeModelRuntime.h"
#include "speech/synthesis/MimiDecoder.h"

namespace vocalframe::testing {

struct FakeSynthesisScript {
  std::function<float(int step)> eosLogit = [](int) { return -10.0f; };
  float velocity = 0.25f;
  bool copyCaches = true;
  std::set<std::string> omittedOutputs;
};

struct FakeSynthesisLog {
  std::vector<std::pair<float, float>> flowTimes;  // (s, t) of every flow decoder call
  std::vector<float> conditioningFirstValues;      // of every cond_step call
  int flowlmCalls = 0;
  int mimiCalls = 0;
};

inline std::span<const std::pair<const char*, const char*>> fakeMimiHandOver() {
  return synthesis::PocketTtsSynthesizer::mimiStateHandOver();
}

// A manifest and state files for the fake Mimi decoder: every state of the hand-over
// table except the four offsets (which get their defaults), and "extra_state", each a
// [1] array holding `initial`.
inline void writeFakeMimiState(const std::filesystem::path& repository, float initial = 10.0f) {
  const auto folder = repository / "constants_bin";
  std::filesystem::create_directories(folder / "mimi_init_state");
  std::string members;
  const auto add = [&](const std::string& name) {
    members += (members.empty() ? "" : ",") + std::string("\"") + name + "\":{\"shape\":[1],\"bytes\":4}";
    std::ofstream(folder / "mimi_init_state" / (name + ".bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(&initial), sizeof initial);
  };
  for (const auto& [state, output] : fakeMimiHandOver()) {
    if (std::string_view(state).find("offset") == std::string_view::npos) add(state);
  }
  add("extra_state");
  std::ofstream(folder / "manifest.json") << "{\"version\":1,\"mimi_init_state\":{" << members << "}}";
}

class FakeSynthesisModels {
 public:
  using TensorDescription = foundation::TensorDescription;
  using Inputs = std::span<const foundation::TensorInput>;
  using Outputs = std::span<const foundation::TensorOutput>;

  static constexpr auto f32 = foundation::TensorElementType::float32;
  static inline const std::vector<int64_t> kCacheShape{2, 1, 512, 16, 64};
  static constexpr std::size_t kCacheValues = 2 * 512 * 16 * 64;

  FakeSynthesisModels(foundation::FakeModelRuntime& runtime, const std::filesystem::path& repository,
                      FakeSynthesisScript script = {})
      : script_(std::make_shared<FakeSynthesisScript>(std::move(script))) {
    runtime.addModel(repository / "cond_step.onnx", condStep());
    runtime.addModel(repository / "flowlm_step.onnx", flowlmStep());
    runtime.addModel(repository / "flow_decoder.onnx", flowDecoder());
    runtime.addModel(repository / "mimi_decoder_v2.onnx", mimiDecoder());
  }

  const FakeSynthesisLog& log() const { return *log_; }
  // Changes take effect on the next model call.
  FakeSynthesisScript& script() { return *script_; }

  static const void* input(Inputs inputs, const std::string& name) {
    for (const auto& in : inputs) {
      if (in.name == name) return in.data;
    }
    return nullptr;
  }
  static void* output(Outputs outputs, const std::string& name) {
    for (const auto& out : outputs) {
      if (out.name == name) return out.data;
    }
    return nullptr;
  }

 private:
  static std::string cacheOutput(int layer) {
    return layer == 5 ? "new_cache_internal_tensor_assign_2"
                      : "new_cache_" + std::to_string(2 * layer + 1) + "_internal_tensor_assign_2";
  }

  void addDescriptions(std::vector<TensorDescription>& outputs, std::vector<TensorDescription> wanted) const {
    for (auto& d : wanted) {
      if (!script_->omittedOutputs.contains(d.name)) outputs.push_back(std::move(d));
    }
  }

  void addCacheDescriptions(std::vector<TensorDescription>& inputs, std::vector<TensorDescription>& outputs,
                            const std::vector<std::string>& positionNames) const {
    for (int i = 0; i < 6; ++i) {
      inputs.push_back({"cache" + std::to_string(i), f32, kCacheShape});
      inputs.push_back({"position" + std::to_string(i), f32, {1}});
      addDescriptions(outputs, {{cacheOutput(i), f32, kCacheShape},
                                {positionNames[static_cast<std::size_t>(i)], f32, {1}}});
    }
  }

  // Advances every layer's position; with `marker`, writes it into the cache first.
  static void advanceCaches(const FakeSynthesisScript& script, Inputs in, Outputs out,
                            const std::vector<std::string>& positionNames, const float* marker) {
    for (int i = 0; i < 6; ++i) {
      const auto* cache = static_cast<const float*>(input(in, "cache" + std::to_string(i)));
      const float position = *static_cast<const float*>(input(in, "position" + std::to_string(i)));
      if (auto* newCache = static_cast<float*>(output(out, cacheOutput(i)))) {
        if (script.copyCaches) {
          std::memcpy(newCache, cache, kCacheValues * sizeof(float));
          if (marker && position >= 0 && position < 512)
            newCache[static_cast<std::size_t>(position) * 16 * 64] = *marker;
        }
      }
      if (auto* newPosition = static_cast<float*>(output(out, positionNames[static_cast<std::size_t>(i)])))
        *newPosition = position + 1;
    }
  }

  foundation::FakeModelRuntime::FakeModel condStep() const {
    static const std::vector<std::string> positions{"var_445",  "var_864",  "var_1283",
                                                    "var_1702", "var_2121", "var_2365"};
    foundation::FakeModelRuntime::FakeModel model;
    model.inputs.push_back({"conditioning", f32, {1, 1, 1024}});
    addCacheDescriptions(model.inputs, model.outputs, positions);
    model.compute = [script = script_, log = log_](Inputs in, Outputs out) {
      const auto* conditioning = static_cast<const float*>(input(in, "conditioning"));
      log->conditioningFirstValues.push_back(conditioning[0]);
      advanceCaches(*script, in, out, positions, conditioning);
    };
    return model;
  }

  foundation::FakeModelRuntime::FakeModel flowlmStep() const {
    static const std::vector<std::string> positions{"var_458",  "var_877",  "var_1296",
                                                    "var_1715", "var_2134", "var_2553"};
    foundation::FakeModelRuntime::FakeModel model;
    model.inputs = {{"sequence", f32, {1, 1, 32}}, {"bos_emb", f32, {32}}};
    addDescriptions(model.outputs, {{"input", f32, {1, 1, 1024}}, {"var_2582", f32, {1}}});
    addCacheDescriptions(model.inputs, model.outputs, positions);
    auto chunkStart = std::make_shared<float>(0.0f);
    model.compute = [script = script_, log = log_, chunkStart](Inputs in, Outputs out) {
      ++log->flowlmCalls;
      const float position = *static_cast<const float*>(input(in, "position0"));
      if (std::isnan(static_cast<const float*>(input(in, "sequence"))[0])) *chunkStart = position;
      const int step = static_cast<int>(position - *chunkStart);
      if (auto* transformer = static_cast<float*>(output(out, "input")))
        std::fill_n(transformer, 1024, static_cast<float>(step));
      if (auto* logit = static_cast<float*>(output(out, "var_2582"))) *logit = script->eosLogit(step);
      advanceCaches(*script, in, out, positions, nullptr);
    };
    return model;
  }

  foundation::FakeModelRuntime::FakeModel flowDecoder() const {
    foundation::FakeModelRuntime::FakeModel model;
    model.inputs = {{"transformer_out", f32, {1, 1024}},
                    {"latent", f32, {1, 32}},
                    {"s", f32, {1, 1}},
                    {"t", f32, {1, 1}}};
    addDescriptions(model.outputs, {{"velocity", f32, {1, 32}}});
    model.compute = [script = script_, log = log_](Inputs in, Outputs out) {
      log->flowTimes.emplace_back(*static_cast<const float*>(input(in, "s")),
                                  *static_cast<const float*>(input(in, "t")));
      if (auto* velocity = static_cast<float*>(output(out, "velocity")))
        std::fill_n(velocity, 32, script->velocity);
    };
    return model;
  }

  foundation::FakeModelRuntime::FakeModel mimiDecoder() const {
    foundation::FakeModelRuntime::FakeModel model;
    model.inputs = {{"latent", f32, {1, 32}}, {"extra_state", f32, {1}}};
    std::vector<TensorDescription> outputs{{"var_821", f32, {1, 1, 1920}}};
    for (const auto& [state, out] : fakeMimiHandOver()) {
      model.inputs.push_back({state, f32, {1}});
      outputs.push_back({out, f32, {1}});
    }
    addDescriptions(model.outputs, outputs);
    model.compute = [log = log_](Inputs in, Outputs out) {
      ++log->mimiCalls;
      const float first = static_cast<const float*>(input(in, "latent"))[0];
      if (auto* audio = static_cast<float*>(output(out, "var_821"))) std::fill_n(audio, 1920, first);
      for (const auto& [state, name] : fakeMimiHandOver()) {
        if (auto* next = static_cast<float*>(output(out, name)))
          *next = *static_cast<const float*>(input(in, state)) + 1;
      }
    };
    return model;
  }

  std::shared_ptr<FakeSynthesisScript> script_;
  std::shared_ptr<FakeSynthesisLog> log_ = std::make_shared<FakeSynthesisLog>();
};

}  // namespace vocalframe::testing
