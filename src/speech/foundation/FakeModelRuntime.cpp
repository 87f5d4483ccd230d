#include "speech/foundation/FakeModelRuntime.h"

namespace vocalframe::foundation {

class FakeModelRuntime::Loaded : public LoadedModel {
 public:
  Loaded(FakeModel model, FakeModelRuntime& runtime) : model_(std::move(model)), runtime_(runtime) {}

  const std::vector<TensorDescription>& inputDescriptions() const override { return model_.inputs; }
  const std::vector<TensorDescription>& outputDescriptions() const override { return model_.outputs; }

  void run(std::span<const TensorInput> inputs, std::span<const TensorOutput> outputs) override {
    validateCall(model_.inputs, model_.outputs, inputs, outputs);
    {
      std::lock_guard guard(runtime_.lock);
      ++runtime_.runs;
    }
    model_.compute(inputs, outputs);
    validateAllocatedOutputs(model_.outputs, outputs);
  }

 private:
  FakeModel model_;
  FakeModelRuntime& runtime_;
};

void FakeModelRuntime::addModel(const std::filesystem::path& file, FakeModel model) {
  std::lock_guard guard(lock);
  models.insert_or_assign(file, std::move(model));
}

void FakeModelRuntime::setRuntimeUnavailable(bool value) {
  std::lock_guard guard(lock);
  unavailable = value;
}

void FakeModelRuntime::refuseModel(const std::filesystem::path& file) {
  failModel(file, ModelRuntimeError::modelRefused);
}

void FakeModelRuntime::failModel(const std::filesystem::path& file, ModelRuntimeError error) {
  std::lock_guard guard(lock);
  failures.insert_or_assign(file, error);
}

std::optional<ModelOptions> FakeModelRuntime::optionsUsedFor(const std::filesystem::path& file) const {
  std::lock_guard guard(lock);
  auto found = optionsUsed.find(file);
  if (found == optionsUsed.end()) return std::nullopt;
  return found->second;
}

int FakeModelRuntime::loadCount() const {
  std::lock_guard guard(lock);
  return loads;
}

int FakeModelRuntime::runCount() const {
  std::lock_guard guard(lock);
  return runs;
}

std::unique_ptr<LoadedModel> FakeModelRuntime::loadModel(const std::filesystem::path& file,
                                                         const ModelOptions& options) {
  std::lock_guard guard(lock);
  if (unavailable) throw ModelRuntimeException(ModelRuntimeError::runtimeUnavailable, "switched off");
  ++loads;
  if (auto failure = failures.find(file); failure != failures.end())
    throw ModelRuntimeException(failure->second, file.string());
  optionsUsed.insert_or_assign(file, options);
  auto found = models.find(file);
  if (found == models.end()) throw ModelRuntimeException(ModelRuntimeError::modelFileMissing, file.string());
  return std::make_unique<Loaded>(found->second, *this);
}

}  // namespace vocalframe::foundation
