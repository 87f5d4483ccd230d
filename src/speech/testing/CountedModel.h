#pragma once
// A loaded model that counts its runs, and, when it is cut in two, the runs of each part.
// `cuttable` false hides the runtime's cut, so a caller runs the model whole. Test and
// benchmark code only.

#include <cstdint>
#include <memory>

#include "speech/foundation/ModelRuntime.h"

namespace vocalframe::testing {

struct ModelRunCounts {
  int64_t whole = 0;
  int64_t independent = 0;  // the part that does not read the input cut along
  int64_t dependent = 0;
};

class CountedModel : public foundation::LoadedModel {
 public:
  CountedModel(std::unique_ptr<foundation::LoadedModel> model, std::shared_ptr<ModelRunCounts> counts,
               bool cuttable, int64_t ModelRunCounts::*counter = &ModelRunCounts::whole)
      : model_(std::move(model)), counts_(std::move(counts)), cuttable_(cuttable), counter_(counter) {}

  const std::vector<foundation::TensorDescription>& inputDescriptions() const override {
    return model_->inputDescriptions();
  }
  const std::vector<foundation::TensorDescription>& outputDescriptions() const override {
    return model_->outputDescriptions();
  }
  void run(std::span<const foundation::TensorInput> inputs,
           std::span<const foundation::TensorOutput> outputs) override {
    ++((*counts_).*counter_);
    model_->run(inputs, outputs);
  }
  std::optional<foundation::ModelSplit> splitAlong(const std::string& input) override {
    if (!cuttable_) return std::nullopt;
    auto parts = model_->splitAlong(input);
    if (!parts) return std::nullopt;
    return foundation::ModelSplit{std::make_unique<CountedModel>(std::move(parts->independent), counts_,
                                                                 false, &ModelRunCounts::independent),
                                  std::make_unique<CountedModel>(std::move(parts->dependent), counts_, false,
                                                                 &ModelRunCounts::dependent)};
  }

 private:
  std::unique_ptr<foundation::LoadedModel> model_;
  std::shared_ptr<ModelRunCounts> counts_;
  bool cuttable_;
  int64_t ModelRunCounts::*counter_;
};

}  // namespace vocalframe::testing
