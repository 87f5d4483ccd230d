// Small helpers of the Ask turn's records (the network and activation observers are in
// RuntimeEvents).
#include <cstdio>

#include "app/AppState.h"

namespace tavrin::app {

std::optional<std::string> AppState::twoDecimalText(std::optional<float> value) {
  if (!value) return std::nullopt;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(*value));
  return std::string(text);
}

}  // namespace tavrin::app
