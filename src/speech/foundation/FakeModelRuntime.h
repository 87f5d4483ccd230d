#pragma once
// A deterministic in-memory model runtime for logic tests: models are
// registered under a path with their declarations and a function that computes
// the outputs. Switches make the runtime unavailable or refuse a model file.
// Calls are checked exactly as the real runtime checks them. Any thread, one
// test at a time.

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>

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
  void refuseModel(const std::filesystem::path& file);
  int loadCount() const;
  int runCount() const;

  std::unique_ptr<LoadedModel> loadModel(const std::filesystem::path& file,
                                         const ModelOptions& options) override;

 private:
  class Loaded;

  mutable std::mutex lock;
  std::map<std::filesystem::path, FakeModel> models;  // guarded by lock
  std::set<std::filesystem::path> refused;            // guarded by lock
  bool unavailable = false;                           // guarded by lock
  int loads = 0;                                      // guarded by lock
  int runs = 0;                                       // guarded by lock
};

}  // namespace vocalframe::foundation
