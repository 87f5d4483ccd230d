#pragma once
// The end-to-end diarizer's model on the fake runtime, hearing the speakers of
// tone recordings (ToneRecordings.h) in the log-mel chunk it is given: speaker k
// is on in a model frame (8 mel frames) when the mel band of tone k averages
// above -5 there. Each chunk frame's embedding carries the four on/off values,
// so the cache and FIFO frames it is sent back are predicted again from them:
// 0.9 for a speaker that is on, 0.02 otherwise. The embeddings come in float or
// in half precision; the n-th call fails when told to. Test code only.

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "speech/diarization/SortformerConfig.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "speech/foundation/Float16.h"
#include "speech/testing/ToneRecordings.h"

namespace vocalframe::testing {

class FakeSortformerModel {
 public:
  static constexpr const char* kFile = "diar_streaming_sortformer_4spk-v2.onnx";

  explicit FakeSortformerModel(const diarization::SortformerConfig& config = {}, bool halfEmbeddings = false)
      : config_(config), chunkFrames_(config.chunkMelFrames() / config.subsamplingFactor) {
    for (std::size_t k = 0; k < kSpeakerTones.size(); ++k) bands_[k] = toneMelBand(static_cast<int>(k));
    using foundation::TensorElementType;
    constexpr auto f32 = TensorElementType::float32;
    constexpr auto i64 = TensorElementType::int64;
    const int64_t dims = config.preEncoderDims;
    model_ = {{{"chunk", f32, {1, config.chunkMelFrames(), config.melFeatures}},
               {"chunk_lengths", i64, {1}},
               {"spkcache", f32, {1, config.spkcacheLen, dims}},
               {"spkcache_lengths", i64, {1}},
               {"fifo", f32, {1, config.fifoLen, dims}},
               {"fifo_lengths", i64, {1}}},
              {{"spkcache_fifo_chunk_preds", f32, {1, config.spkcacheLen + config.fifoLen + chunkFrames_, 4}},
               {"chunk_pre_encode_embs",
                halfEmbeddings ? TensorElementType::float16 : f32,
                {1, chunkFrames_, dims}},
               {"chunk_pre_encode_lengths", i64, {1}}},
              [this, halfEmbeddings](auto in, auto out) { run(in, out, halfEmbeddings); }};
    runtime.addModel(kFile, model_);
  }

  // The same model loads from `file` too.
  void alsoAt(const std::filesystem::path& file) { runtime.addModel(file, model_); }

  foundation::FakeModelRuntime runtime;
  int calls = 0;
  std::optional<int> failOnCall;
  std::vector<int> chunkLengths, spkcacheLengths, fifoLengths;

 private:
  using Inputs = std::span<const foundation::TensorInput>;
  using Outputs = std::span<const foundation::TensorOutput>;

  static const float* floats(const foundation::TensorInput& input) {
    return static_cast<const float*>(input.data);
  }
  static int integer(const foundation::TensorInput& input) {
    return static_cast<int>(static_cast<const int64_t*>(input.data)[0]);
  }

  void run(Inputs in, Outputs out, bool halfEmbeddings) {
    ++calls;
    if (failOnCall && calls == *failOnCall) {
      throw foundation::ModelRuntimeException(foundation::ModelRuntimeError::predictionFailed,
                                              "switched off");
    }
    const int melFrames = integer(in[1]);
    const int cached = integer(in[3]);
    const int queued = integer(in[5]);
    chunkLengths.push_back(melFrames);
    spkcacheLengths.push_back(cached);
    fifoLengths.push_back(queued);
    const int sub = config_.subsamplingFactor;
    const int valid = std::min(chunkFrames_, (melFrames + sub - 1) / sub);
    const auto dims = static_cast<std::size_t>(config_.preEncoderDims);

    std::vector<float> embeddings(static_cast<std::size_t>(chunkFrames_) * dims, 0.0f);
    for (int j = 0; j < valid; ++j) {
      const int first = j * sub;
      const int last = std::min(melFrames, first + sub);
      for (std::size_t k = 0; k < 4; ++k) {
        float sum = 0;
        for (int t = first; t < last; ++t)
          sum += floats(in[0])[t * config_.melFeatures + static_cast<int>(bands_[k])];
        embeddings[static_cast<std::size_t>(j) * dims + k] =
            sum / static_cast<float>(last - first) > -5 ? 1.0f : 0.0f;
      }
    }
    auto* predictions = static_cast<float*>(out[0].data);
    std::fill_n(predictions, out[0].byteCount / sizeof(float), 0.0f);
    const auto predict = [&](const float* embedding, int row) {
      for (std::size_t k = 0; k < 4; ++k)
        predictions[row * 4 + static_cast<int>(k)] = embedding[k] > 0.5f ? 0.9f : 0.02f;
    };
    int row = 0;
    for (int i = 0; i < cached; ++i) predict(floats(in[2]) + static_cast<std::size_t>(i) * dims, row++);
    for (int i = 0; i < queued; ++i) predict(floats(in[4]) + static_cast<std::size_t>(i) * dims, row++);
    for (int j = 0; j < valid; ++j) predict(embeddings.data() + static_cast<std::size_t>(j) * dims, row++);
    if (halfEmbeddings) {
      auto* half = static_cast<uint16_t*>(out[1].data);
      for (std::size_t i = 0; i < embeddings.size(); ++i) half[i] = foundation::floatToHalf(embeddings[i]);
    } else {
      std::copy(embeddings.begin(), embeddings.end(), static_cast<float*>(out[1].data));
    }
    static_cast<int64_t*>(out[2].data)[0] = valid;
  }

  diarization::SortformerConfig config_;
  int chunkFrames_;
  foundation::FakeModelRuntime::FakeModel model_;
  std::array<std::size_t, 4> bands_{};
};

}  // namespace vocalframe::testing
