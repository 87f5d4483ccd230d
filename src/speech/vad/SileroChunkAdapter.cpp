#include "speech/vad/SileroChunkAdapter.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace vocalframe::vad {

using foundation::TensorElementType;
using foundation::TensorInput;
using foundation::TensorOutput;

namespace {
constexpr int64_t kSampleRate = 16000;
constexpr int64_t kWindowInputSamples =
    SileroChunkAdapter::kContextSamples + SileroChunkAdapter::kWindowSamples;
constexpr int64_t kState = SileroChunkAdapter::kStateSize;
}  // namespace

SileroChunkAdapter::SileroChunkAdapter(std::unique_ptr<foundation::LoadedModel> model)
    : model_(std::move(model)) {}

std::unique_ptr<SileroChunkAdapter> SileroChunkAdapter::load(foundation::ModelRuntime& runtime,
                                                             const std::filesystem::path& file) {
  return std::make_unique<SileroChunkAdapter>(runtime.loadModel(file, {.intraOpThreads = 1}));
}

float SileroChunkAdapter::predict(std::span<const float> input, std::span<float, kStateSize> hidden,
                                  std::span<float, kStateSize> cell) {
  if (input.size() > kInputSamples)
    throw std::invalid_argument("voice activity input longer than 4160 samples");
  std::copy(input.begin(), input.end(), input_.begin());
  std::fill(input_.begin() + static_cast<std::ptrdiff_t>(input.size()), input_.end(), 0.0f);
  std::copy(hidden.begin(), hidden.end(), state_.begin());
  std::copy(cell.begin(), cell.end(), state_.begin() + kStateSize);

  const int64_t rate = kSampleRate;
  float maximum = 0.0f;
  for (std::size_t window = 0; window < kWindowsPerChunk; ++window) {
    float probability = 0.0f;
    const TensorInput inputs[] = {
        {"input",
         TensorElementType::float32,
         {1, kWindowInputSamples},
         input_.data() + window * kWindowSamples,
         kWindowInputSamples * sizeof(float)},
        {"state", TensorElementType::float32, {2, 1, kState}, state_.data(), state_.size() * sizeof(float)},
        {"sr", TensorElementType::int64, {}, &rate, sizeof(rate)}};
    const TensorOutput outputs[] = {
        {"output", TensorElementType::float32, {1, 1}, &probability, sizeof(float)},
        {"stateN",
         TensorElementType::float32,
         {2, 1, kState},
         nextState_.data(),
         nextState_.size() * sizeof(float)}};
    model_->run(inputs, outputs);
    state_.swap(nextState_);
    maximum = window == 0 ? probability : std::max(maximum, probability);
  }

  std::copy(state_.begin(), state_.begin() + kStateSize, hidden.begin());
  std::copy(state_.begin() + kStateSize, state_.end(), cell.begin());
  return maximum;
}

}  // namespace vocalframe::vad
