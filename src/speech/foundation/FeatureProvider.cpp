#include "speech/foundation/FeatureProvider.h"

#include <cassert>

namespace vocalframe::foundation {

ZeroCopyFeatureProvider::ZeroCopyFeatureProvider(std::map<std::string, MultiArray> features)
    : features_(std::move(features)) {
  assert(!features_.empty());
}

std::set<std::string> ZeroCopyFeatureProvider::featureNames() const {
  std::set<std::string> names;
  for (const auto& [name, value] : features_) names.insert(name);
  return names;
}

std::optional<MultiArray> ZeroCopyFeatureProvider::featureValue(const std::string& name) const {
  auto found = features_.find(name);
  if (found == features_.end()) return std::nullopt;
  return found->second;
}

std::optional<ZeroCopyFeatureProvider> ZeroCopyFeatureProvider::chain(const FeatureProvider& source,
                                                                      const std::string& outputName,
                                                                      const std::string& inputName) {
  auto value = source.featureValue(outputName);
  if (!value) return std::nullopt;
  return ZeroCopyFeatureProvider({{inputName, *value}});
}

std::optional<ZeroCopyDiarizerFeatureProvider> ZeroCopyDiarizerFeatureProvider::chain(
    const FeatureProvider& source, const std::string& outputName, const std::string& inputName,
    std::map<std::string, MultiArray> additionalFeatures) {
  auto value = source.featureValue(outputName);
  if (!value) return std::nullopt;
  additionalFeatures.insert_or_assign(inputName, *value);
  return ZeroCopyDiarizerFeatureProvider(std::move(additionalFeatures));
}

}  // namespace vocalframe::foundation
