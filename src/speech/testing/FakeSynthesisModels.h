#pragma once
// Fake synthesis graphs in the public export's contract for the synthesizer's logic
// tests, registered on a `FakeModelRuntime` under their file names in a repository
// folder:
// - the text conditioner's embedding rows hold their token id;
// - the text model carries two states: "state_0", a [2, 1, 1000, 16, 64] cache into
//   whose slot [0, 0, position] every text embedding row writes its first value, and
//   "state_1", the int64 position, advanced by every text row and every frame; its
//   conditioning is the frame's step within the chunk (a not-a-number "sequence" row
//   starts a chunk) and its end-of-speech logit what `eosLogit(step)` says;
// - the flow net's direction is constant, and every (s, t) it is called with is kept;
// - the Mimi decoder echoes its latent's first value as 1920 samples per frame and
//   counts its calls in "state_0" (float) and its frames in "state_1" (int64);
// - the Mimi encoder gives one frame per 1920 samples (or `frames`), each value the
//   frame's index.
// `copyCaches` off makes the text model leave its 8 MB cache untouched, for measuring
// the synthesizer's own cost. Any output can be left out by name. Test code only.

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "speech/foundation/FakeModelRuntime.h"

namespace vocalframe::testing {

struct FakeSynthesisScript {
  std::function<float(int step)> eosLogit = [](int) { return -10.0f; };
  float velocity = 0.25f;
  bool copyCaches = true;
  std::set<std::string> omittedOutputs;
  // The samples the audio decoder gives for each call, when not 1920 a latent.
  std::optional<int64_t> mimiSamples;
};

struct FakeSynthesisLog {
  std::vector<std::pair<float, float>> flowTimes;  // (s, t) of every flow net call
  std::vector<int64_t> tokenIds;                   // of every text conditioner call
  std::vector<float> textRowFirstValues;           // of every text row the text model was fed
  int flowLmCalls = 0;
  int mimiCalls = 0;
};

// A Mimi encoder whose latents have one frame per 1920 samples (or `frames` when
// given), each value the frame's index, `dim` values per frame; the sample count of
// every call is kept in `sampleCounts`.
inline foundation::FakeModelRuntime::FakeModel fakeMimiEncoder(
    std::shared_ptr<std::vector<int64_t>> sampleCounts, std::optional<int64_t> frames = std::nullopt,
    int64_t dim = 1024) {
  constexpr auto f32 = foundation::TensorElementType::float32;
  return {{{"audio", f32, {1, 1, -1}}},
          {{"latents", f32, {1, -1, dim}}},
          [=](std::span<const foundation::TensorInput> in, std::span<const foundation::TensorOutput> out) {
            const int64_t samples = in[0].shape[2];
            sampleCounts->push_back(samples);
            const int64_t count = frames.value_or(samples / 1920);
            *out[0].allocated = foundation::allocateTensor(f32, {1, count, dim});
            for (int64_t f = 0; f < count; ++f)
              std::fill_n(out[0].allocated->as<float>() + f * dim, dim, static_cast<float>(f));
          }};
}

class FakeSynthesisModels {
 public:
  using TensorDescription = foundation::TensorDescription;
  using Inputs = std::span<const foundation::TensorInput>;
  using Outputs = std::span<const foundation::TensorOutput>;

  static constexpr auto f32 = foundation::TensorElementType::float32;
  static constexpr auto i64 = foundation::TensorElementType::int64;
  static inline const std::vector<int64_t> kCacheShape{2, 1, 1000, 16, 64};
  static constexpr std::size_t kCacheValues = 2 * 1000 * 16 * 64;

  FakeSynthesisModels(foundation::FakeModelRuntime& runtime, const std::filesystem::path& repository,
                      FakeSynthesisScript script = {})
      : script_(std::make_shared<FakeSynthesisScript>(std::move(script))) {
    runtime.addModel(repository / "onnx" / "text_conditioner.onnx", textConditioner());
    runtime.addModel(repository / "onnx" / "flow_lm_main.onnx", flowLmMain());
    runtime.addModel(repository / "onnx" / "flow_lm_flow.onnx", flowLmFlow());
    runtime.addModel(repository / "onnx" / "mimi_decoder.onnx", mimiDecoder());
  }

  const FakeSynthesisLog& log() const { return *log_; }
  // Changes take effect on the next model call.
  FakeSynthesisScript& script() { return *script_; }

  static const foundation::TensorInput* input(Inputs inputs, const std::string& name) {
    for (const auto& in : inputs) {
      if (in.name == name) return &in;
    }
    return nullptr;
  }
  static const foundation::TensorOutput* output(Outputs outputs, const std::string& name) {
    for (const auto& out : outputs) {
      if (out.name == name) return &out;
    }
    return nullptr;
  }
  template <typename T>
  static T* outputData(Outputs outputs, const std::string& name) {
    const auto* out = output(outputs, name);
    return out ? static_cast<T*>(out->data) : nullptr;
  }

 private:
  void addDescriptions(std::vector<TensorDescription>& outputs, std::vector<TensorDescription> wanted) const {
    for (auto& d : wanted) {
      if (!script_->omittedOutputs.contains(d.name)) outputs.push_back(std::move(d));
    }
  }

  foundation::FakeModelRuntime::FakeModel textConditioner() const {
    foundation::FakeModelRuntime::FakeModel model;
    model.inputs = {{"token_ids", i64, {1, -1}}};
    addDescriptions(model.outputs, {{"embeddings", f32, {1, -1, 1024}}});
    model.compute = [log = log_](Inputs in, Outputs out) {
      const int64_t count = in[0].shape[1];
      const auto* ids = static_cast<const int64_t*>(in[0].data);
      log->tokenIds.insert(log->tokenIds.end(), ids, ids + count);
      if (const auto* embeddings = output(out, "embeddings")) {
        *embeddings->allocated = foundation::allocateTensor(f32, {1, count, 1024});
        for (int64_t i = 0; i < count; ++i)
          std::fill_n(embeddings->allocated->as<float>() + i * 1024, 1024, static_cast<float>(ids[i]));
      }
    };
    return model;
  }

  foundation::FakeModelRuntime::FakeModel flowLmMain() const {
    foundation::FakeModelRuntime::FakeModel model;
    model.inputs = {{"sequence", f32, {1, -1, 32}},
                    {"text_embeddings", f32, {1, -1, 1024}},
                    {"state_0", f32, kCacheShape},
                    {"state_1", i64, {1}}};
    addDescriptions(model.outputs, {{"conditioning", f32, {1, 1024}},
                                    {"eos_logit", f32, {1, 1}},
                                    {"out_state_0", f32, kCacheShape},
                                    {"out_state_1", i64, {1}}});
    auto chunkStart = std::make_shared<int64_t>(0);
    model.compute = [script = script_, log = log_, chunkStart](Inputs in, Outputs out) {
      ++log->flowLmCalls;
      const auto* sequence = input(in, "sequence");
      const auto* text = input(in, "text_embeddings");
      int64_t position = *static_cast<const int64_t*>(input(in, "state_1")->data);
      if (sequence->shape[1] > 0 && std::isnan(static_cast<const float*>(sequence->data)[0]))
        *chunkStart = position;
      const int step = static_cast<int>(position - *chunkStart);
      auto* cache = outputData<float>(out, "out_state_0");
      if (cache && script->copyCaches)
        std::memcpy(cache, input(in, "state_0")->data, kCacheValues * sizeof(float));
      const auto* rows = static_cast<const float*>(text->data);
      for (int64_t r = 0; r < text->shape[1]; ++r, ++position) {
        log->textRowFirstValues.push_back(rows[r * 1024]);
        if (cache && script->copyCaches && position < 1000) cache[position * 16 * 64] = rows[r * 1024];
      }
      position += sequence->shape[1];
      if (auto* next = outputData<int64_t>(out, "out_state_1")) *next = position;
      if (auto* conditioning = outputData<float>(out, "conditioning"))
        std::fill_n(conditioning, 1024, static_cast<float>(step));
      if (auto* logit = outputData<float>(out, "eos_logit")) *logit = script->eosLogit(step);
    };
    return model;
  }

  foundation::FakeModelRuntime::FakeModel flowLmFlow() const {
    foundation::FakeModelRuntime::FakeModel model;
    model.inputs = {{"c", f32, {-1, 1024}}, {"s", f32, {-1, 1}}, {"t", f32, {-1, 1}}, {"x", f32, {-1, 32}}};
    addDescriptions(model.outputs, {{"flow_dir", f32, {-1, 32}}});
    model.compute = [script = script_, log = log_](Inputs in, Outputs out) {
      log->flowTimes.emplace_back(*static_cast<const float*>(input(in, "s")->data),
                                  *static_cast<const float*>(input(in, "t")->data));
      if (const auto* direction = output(out, "flow_dir")) {
        *direction->allocated = foundation::allocateTensor(f32, {1, 32});
        std::fill_n(direction->allocated->as<float>(), 32, script->velocity);
      }
    };
    return model;
  }

  foundation::FakeModelRuntime::FakeModel mimiDecoder() const {
    foundation::FakeModelRuntime::FakeModel model;
    model.inputs = {{"latent", f32, {1, -1, 32}}, {"state_0", f32, {1}}, {"state_1", i64, {1}}};
    addDescriptions(model.outputs,
                    {{"audio_frame", f32, {1, 1, -1}}, {"out_state_0", f32, {1}}, {"out_state_1", i64, {1}}});
    model.compute = [log = log_, script = script_](Inputs in, Outputs out) {
      ++log->mimiCalls;
      const auto* latent = input(in, "latent");
      const int64_t frames = latent->shape[1];
      if (const auto* audio = output(out, "audio_frame")) {
        const int64_t samples = script->mimiSamples.value_or(frames * 1920);
        *audio->allocated = foundation::allocateTensor(f32, {1, 1, samples});
        std::fill_n(audio->allocated->as<float>(), samples, static_cast<const float*>(latent->data)[0]);
      }
      if (auto* calls = outputData<float>(out, "out_state_0"))
        *calls = *static_cast<const float*>(input(in, "state_0")->data) + 1;
      if (auto* count = outputData<int64_t>(out, "out_state_1"))
        *count = *static_cast<const int64_t*>(input(in, "state_1")->data) + frames;
    };
    return model;
  }

  std::shared_ptr<FakeSynthesisScript> script_;
  std::shared_ptr<FakeSynthesisLog> log_ = std::make_shared<FakeSynthesisLog>();
};

}  // namespace vocalframe::testing
