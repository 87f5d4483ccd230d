#pragma once
// The end-to-end diarizer's model on the fake runtime, as the published export
// behaves: every time axis free, and the cache, FIFO and the chunk's embeddings
// joined by plain concatenation, the predictions masked (zero) past the sum of
// the three valid lengths. So a cache or FIFO sent with padding rows pushes the
// chunk past the mask. It hears the speakers of tone recordings
// (ToneRecordings.h) in the log-mel chunk it is given: speaker k is on in a
// model frame (8 mel frames) when the mel band of tone k averages above -5
// there. Each chunk frame's embedding carries the four on/off values, so the
// cache and FIFO frames it is sent back are predicted again from them: 0.9 for a
// speaker that is on, 0.02 otherwise. The embeddings come in float or in half
// precision; the n-th call fails when told to. Test code only.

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
      : config_(config) {
    for (std::size_t k = 0; k < kSpeakerTones.size(); ++k) bands_[k] = toneMelBand(static_cast<int>(k));
    using foundation::TensorElementType;
    constexpr auto f32 = TensorElementType::float32;
    constexpr auto i64 = TensorElementType::int64;
    const int64_t dims = config.preEncoderDims;
    model_ = {{{"chunk", f32, {1, -1, config.melFeatures}},
               {"chunk_lengths", i64, {1}},
               {"spkcache", f32, {1, -1, dims}},
               {"spkcache_lengths", i64, {1}},
               {"fifo", f32, {1, -1, dims}},
               {"fifo_lengths", i64, {1}}},
              {{"spkcache_fifo_chunk_preds", f32, {1, -1, 4}},
               {"chunk_pre_encode_embs", halfEmbeddings ? TensorElementType::float16 : f32, {1, -1, dims}},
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
  // Frames of the arrays sent, valid or not.
  std::vector<int64_t> chunkRows, spkcacheRows, fifoRows;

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
    chunkLengths.push_back(melFrames);
    spkcacheLengths.push_back(integer(in[3]));
    fifoLengths.push_back(integer(in[5]));
    chunkRows.push_back(in[0].shape[1]);
    spkcacheRows.push_back(in[2].shape[1]);
    fifoRows.push_back(in[4].shape[1]);
    const int sub = config_.subsamplingFactor;
    const auto dims = static_cast<std::size_t>(config_.preEncoderDims);
    const auto frames = static_cast<int>((in[0].shape[1] + sub - 1) / sub);
    const int valid = std::min(frames, (melFrames + sub - 1) / sub);

    // Every frame of the chunk array is encoded; the lengths say which are valid.
    std::vector<float> embeddings(static_cast<std::size_t>(frames) * dims, 0.0f);
    for (int j = 0; j < frames; ++j) {
      const int first = j * sub;
      const int last = std::min(static_cast<int>(in[0].shape[1]), first + sub);
      for (std::size_t k = 0; k < 4; ++k) {
        float sum = 0;
        for (int t = first; t < last; ++t)
          sum += floats(in[0])[t * config_.melFeatures + static_cast<int>(bands_[k])];
        embeddings[static_cast<std::size_t>(j) * dims + k] =
            sum / static_cast<float>(last - first) > -5 ? 1.0f : 0.0f;
      }
    }
    // Cache, FIFO and chunk rows as they lie in the arrays, masked past the valid lengths' sum.
    const int64_t rows = in[2].shape[1] + in[4].shape[1] + frames;
    const int64_t unmasked = integer(in[3]) + integer(in[5]) + valid;
    *out[0].allocated = foundation::allocateTensor(foundation::TensorElementType::float32, {1, rows, 4});
    float* predictions = out[0].allocated->as<float>();
    int64_t row = 0;
    const auto predict = [&](const float* embedding) {
      for (std::size_t k = 0; k < 4 && row < unmasked; ++k)
        predictions[row * 4 + static_cast<int64_t>(k)] = embedding[k] > 0.5f ? 0.9f : 0.02f;
      ++row;
    };
    for (int64_t i = 0; i < in[2].shape[1]; ++i) predict(floats(in[2]) + static_cast<std::size_t>(i) * dims);
    for (int64_t i = 0; i < in[4].shape[1]; ++i) predict(floats(in[4]) + static_cast<std::size_t>(i) * dims);
    for (int j = 0; j < frames; ++j) predict(embeddings.data() + static_cast<std::size_t>(j) * dims);

    const auto type =
        halfEmbeddings ? foundation::TensorElementType::float16 : foundation::TensorElementType::float32;
    *out[1].allocated = foundation::allocateTensor(type, {1, frames, config_.preEncoderDims});
    if (halfEmbeddings) {
      auto* half = out[1].allocated->as<uint16_t>();
      for (std::size_t i = 0; i < embeddings.size(); ++i) half[i] = foundation::floatToHalf(embeddings[i]);
    } else {
      std::copy(embeddings.begin(), embeddings.end(), out[1].allocated->as<float>());
    }
    static_cast<int64_t*>(out[2].data)[0] = valid;
  }

  diarization::SortformerConfig config_;
  foundation::FakeModelRuntime::FakeModel model_;
  std::array<std::size_t, 4> bands_{};
};

}  // namespace vocalframe::testing
