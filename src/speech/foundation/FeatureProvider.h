#pragma once
// Named model inputs and outputs. `ZeroCopyFeatureProvider` hands ready arrays to
// a model, and `chain` feeds one model's output to the next model under another
// name without copying. Providers are immutable after creation; any thread.

#include <map>
#include <optional>
#include <set>
#include <string>

#include "speech/foundation/MultiArray.h"

namespace vocalframe::foundation {

class FeatureProvider {
 public:
  virtual ~FeatureProvider() = default;
  virtual std::set<std::string> featureNames() const = 0;
  virtual std::optional<MultiArray> featureValue(const std::string& name) const = 0;
};

class ZeroCopyFeatureProvider : public FeatureProvider {
 public:
  // `features` must not be empty.
  explicit ZeroCopyFeatureProvider(std::map<std::string, MultiArray> features);

  const std::map<std::string, MultiArray>& features() const { return features_; }
  std::set<std::string> featureNames() const override;
  std::optional<MultiArray> featureValue(const std::string& name) const override;

  // The source's `outputName` as the only feature `inputName`, or nothing.
  static std::optional<ZeroCopyFeatureProvider> chain(const FeatureProvider& source,
                                                      const std::string& outputName,
                                                      const std::string& inputName);

 private:
  std::map<std::string, MultiArray> features_;
};

class ZeroCopyDiarizerFeatureProvider : public ZeroCopyFeatureProvider {
 public:
  using ZeroCopyFeatureProvider::ZeroCopyFeatureProvider;

  // Like `ZeroCopyFeatureProvider::chain`, keeping `additionalFeatures` beside it.
  static std::optional<ZeroCopyDiarizerFeatureProvider> chain(
      const FeatureProvider& source, const std::string& outputName, const std::string& inputName,
      std::map<std::string, MultiArray> additionalFeatures);
};

}  // namespace vocalframe::foundation
