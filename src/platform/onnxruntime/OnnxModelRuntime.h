#pragma once
// The speech package's models run by ONNX Runtime. Each loaded model is one
// runtime session with an explicit intra-op thread count; its thread pool spins
// only while a call runs, so an idle model never keeps cores busy that audio
// capture needs.
// Inputs and outputs are tensors over the caller's own buffers. Loading may run
// on any thread; a loaded model serves one call at a time. A model loaded from a
// file can be cut in two along an input (`splitAlong`): both parts are sessions
// made from the graph's own nodes, read again from the file.

#include <memory>
#include <string_view>

#include "platform/onnxruntime/OnnxRuntimeLibrary.h"
#include "speech/foundation/ModelRuntime.h"

namespace vocalframe::platform {

// What a failed session creation says about the file: only a file the runtime
// cannot parse as a model is `modelRefused`; lack of memory, an operator or type
// the runtime lacks and missing external weights have their own errors, and any
// other failure is `loadFailed`. `fileExists` tells a missing model from missing weights.
foundation::ModelRuntimeError sessionFailure(int ortErrorCode, std::string_view message, bool fileExists);

class OnnxModelRuntime : public foundation::ModelRuntime {
 public:
  explicit OnnxModelRuntime(std::shared_ptr<OnnxRuntimeLibrary> library);

  std::unique_ptr<foundation::LoadedModel> loadModel(const std::filesystem::path& file,
                                                     const foundation::ModelOptions& options) override;

 private:
  std::shared_ptr<OnnxRuntimeLibrary> library_;
};

}  // namespace vocalframe::platform
