#include "app/state/ModelWarmupStatus.h"

#include <cmath>

namespace tavrin::app {

std::optional<std::string> ModelWarmupProgress::percentText() const {
  if (!fractionCompleted) return std::nullopt;
  return std::to_string(static_cast<long long>(std::round(*fractionCompleted * 100))) + "%";
}

}  // namespace tavrin::app
