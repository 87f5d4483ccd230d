#include "speech/vad/SileroChunkAdapter.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace vocalframe::vad {

using foundation::MultiArrayDataType;
using foundation::OutputKind;

namespace {
constexpr int64_t kSampleRate = 16000;
constexpr int64_t kWindowInputSamples =
    SileroChunkAdapter::kContextSamples + SileroChunkAdapter::kWindowSamples;
constexpr int64_t kState = SileroChunkAdapter::kStateSize;

// The first `count` values of the float output `name`; a model without it fails as the
// runtime reports an output it lacks.
const float* floatOutput(const foundation::ZeroCopyFeatureProvider& result, const char* name,
                         std::size_t count) {
  const auto found = result.features().find(name);
  if (found == result.features().end() || found->second.dataType() != MultiArrayDataType::float32 ||
      !found->second.isDense() || found->second.count() < static_cast<int64_t>(count))
    throw foundation::ModelRuntimeException(foundation::ModelRuntimeError::unknownOutput,
                                            "\"" + std::string(name) + "\"");
  return found->second.data<float>();
}
}  // namespace

SileroChunkAdapter::SileroChunkAdapter(std::unique_ptr<foundation::LoadedModel> model, std::string name)
    : model_(std::move(model), foundation::OutputContract{.model = std::move(name),
                                                          .meanings = {{"output", OutputKind::probabilities},
                                                                       {"stateN", OutputKind::state}}}),
      window_(foundation::zeroedDenseArray({1, kWindowInputSamples}, MultiArrayDataType::float32)),
      state_(foundation::zeroedDenseArray({2, 1, kState}, MultiArrayDataType::float32)),
      rate_(foundation::zeroedDenseArray({}, MultiArrayDataType::int64)) {
  rate_.data<int64_t>()[0] = kSampleRate;
}

std::unique_ptr<SileroChunkAdapter> SileroChunkAdapter::load(foundation::ModelRuntime& runtime,
                                                             const std::filesystem::path& file) {
  return std::make_unique<SileroChunkAdapter>(runtime.loadModel(file, {.intraOpThreads = 1}),
                                              file.stem().string());
}

float SileroChunkAdapter::predict(std::span<const float> input, std::span<float, kStateSize> hidden,
                                  std::span<float, kStateSize> cell) {
  if (input.size() > kInputSamples)
    throw std::invalid_argument("voice activity input longer than 4160 samples");
  std::copy(input.begin(), input.end(), input_.begin());
  std::fill(input_.begin() + static_cast<std::ptrdiff_t>(input.size()), input_.end(), 0.0f);
  float* state = state_.data<float>();
  std::copy(hidden.begin(), hidden.end(), state);
  std::copy(cell.begin(), cell.end(), state + kStateSize);

  float maximum = 0.0f;
  for (std::size_t window = 0; window < kWindowsPerChunk; ++window) {
    std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(window * kWindowSamples), kWindowInputSamples,
                window_.data<float>());
    const auto result = model_.prediction(
        foundation::ZeroCopyFeatureProvider({{"input", window_}, {"state", state_}, {"sr", rate_}}));
    const float probability = floatOutput(result, "output", 1)[0];
    std::copy_n(floatOutput(result, "stateN", 2 * kStateSize), 2 * kStateSize, state);
    maximum = window == 0 ? probability : std::max(maximum, probability);
  }

  std::copy(state, state + kStateSize, hidden.begin());
  std::copy(state + kStateSize, state + 2 * kStateSize, cell.begin());
  return maximum;
}

}  // namespace vocalframe::vad
