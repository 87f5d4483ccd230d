#pragma once
// Runs the published Silero voice-activity model, which scores 512-sample
// windows, on the detector's 4096-sample chunks. One call scores one chunk:
//   - the call's input is the chunk led by 64 samples of context (at most 4160
//     samples; a shorter input is padded with zeros to 4160);
//   - the chunk is scored as 8 windows; window w is input samples 512w to
//     512w+575, that is the 64 samples before the window's new samples 512w to
//     512w+511 of the chunk (window 0 is led by the caller's context);
//   - the recurrent state is carried from window to window and back to the
//     caller: hidden is the model's state[0], cell its state[1];
//   - the chunk's probability is the maximum of its 8 window probabilities, so
//     speech anywhere in the 256 ms counts and the zero padding of a short last
//     chunk cannot dilute it.
// The model's tensors: "input" [1,576], "state" [2,1,128], the int64 scalar
// "sr" (16000) → "output" [1,1], "stateN" [2,1,128]. A window probability that is
// not within [0, 1] (a NaN would otherwise read as "no speech") fails the call, naming
// the model and the output. One call at a time: the adapter reuses its buffers.

#include <array>
#include <filesystem>
#include <memory>
#include <span>

#include "speech/foundation/MLModel.h"
#include "speech/foundation/ModelRuntime.h"

namespace vocalframe::vad {

class SileroChunkAdapter {
 public:
  static constexpr std::size_t kContextSamples = 64;
  static constexpr std::size_t kChunkSamples = 4096;
  static constexpr std::size_t kInputSamples = kContextSamples + kChunkSamples;
  static constexpr std::size_t kWindowSamples = 512;
  static constexpr std::size_t kWindowsPerChunk = kChunkSamples / kWindowSamples;
  static constexpr std::size_t kStateSize = 128;

  // `name` is how faults name the model: its file's stem.
  explicit SileroChunkAdapter(std::unique_ptr<foundation::LoadedModel> model,
                              std::string name = "silero_vad");

  // Loads the model with one intra-op thread: the detector must not compete
  // with capture. Throws `foundation::ModelRuntimeException`.
  static std::unique_ptr<SileroChunkAdapter> load(foundation::ModelRuntime& runtime,
                                                  const std::filesystem::path& file);

  // Scores one chunk (see above) and advances `hidden` and `cell`. Throws
  // `foundation::ModelRuntimeException` when the model fails, lacks an output or gives
  // a probability outside [0, 1]; an input longer than 4160 samples is a caller's bug
  // (std::invalid_argument).
  float predict(std::span<const float> input, std::span<float, kStateSize> hidden,
                std::span<float, kStateSize> cell);

 private:
  foundation::MLModel model_;
  std::array<float, kInputSamples> input_{};
  foundation::MultiArray window_;
  foundation::MultiArray state_;
  foundation::MultiArray rate_;
};

}  // namespace vocalframe::vad
