#pragma once
// The speech package's models run by ONNX Runtime. Each loaded model is one
// runtime session with an explicit intra-op thread count and its thread pool's
// spin-wait off, so inference never keeps cores busy that audio capture needs.
// Inputs and outputs are tensors over the caller's own buffers. Loading may run
// on any thread; a loaded model serves one call at a time.

#include <memory>

#include "platform/onnxruntime/OnnxRuntimeLibrary.h"
#include "speech/foundation/ModelRuntime.h"

namespace vocalframe::platform {

class OnnxModelRuntime : public foundation::ModelRuntime {
 public:
  explicit OnnxModelRuntime(std::shared_ptr<OnnxRuntimeLibrary> library);

  std::unique_ptr<foundation::LoadedModel> loadModel(const std::filesystem::path& file,
                                                     const foundation::ModelOptions& options) override;

 private:
  std::shared_ptr<OnnxRuntimeLibrary> library_;
};

}  // namespace vocalframe::platform
