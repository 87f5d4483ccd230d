#pragma once
// A deterministic in-memory model runtime for logic tests: models are
// registered under a path with their declarations and a function that computes
// the outputs. Switches make the runtime unavailable or fail a model file's
// load with a chosen error; the options of each successful load are kept. A
// model's function fills the outputs the runtime is to allocate
// (`allocateTensor` into `*output.allocated`).
// Calls are checked exactly as the real runtime checks them. Any thread, one
// test at a time.

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "speech/foundation/ModelRuntime.h"

namespace vocalframe::foundation {

class FakeModelRuntime : public ModelRuntime {
 public:
  using Compute = std::function<void(std::span<const TensorInput>, std::span<const TensorOutput>)>;

  struct FakeModel {
    std::vector<TensorDescription> inputs;
    std::vector<TensorDescription> outputs;
    Compute compute;
  };

  void addModel(const std::filesystem::path& file, FakeModel model);
  void setRuntimeUnavailable(bool unavailable);
  // Loads of `file` fail with modelRefused, as a damaged file's do.
  void refuseModel(const std::filesystem::path& file);
  void failModel(const std::filesystem::path& file, ModelRuntimeError error);
  std::optional<ModelOptions> optionsUsedFor(const std::filesystem::path& file) const;
  int loadCount() const;
  int runCount() const;

  std::unique_ptr<LoadedModel> loadModel(const std::filesystem::path& file,
                                         const ModelOptions& options) override;

 private:
  class Loaded;

  mutable std::mutex lock;
  std::map<std::filesystem::path, FakeModel> models;            // guarded by lock
  std::map<std::filesystem::path, ModelRuntimeError> failures;  // guarded by lock
  std::map<std::filesystem::path, ModelOptions> optionsUsed;    // guarded by lock
  bool unavailable = false;                                     // guarded by lock
  int loads = 0;                                                // guarded by lock
  int runs = 0;                                                 // guarded by lock
};

}  // namespace vocalframe::foundation
