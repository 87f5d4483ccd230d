#include "app/helpers/RecordText.h"

#include <cstdio>

#include "foundation/UnicodeText.h"

namespace tavrin::app {

std::vector<std::string> formattedFloatList(const std::vector<float>& values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (float value : values) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
    out.emplace_back(text);
  }
  return out;
}

std::optional<std::string> twoDecimalText(std::optional<float> value) {
  if (!value) return std::nullopt;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(*value));
  return std::string(text);
}

std::string joinLivePreviewTexts(std::string_view leading, std::string_view following) {
  const auto first = foundation::trimmed(leading);
  const auto second = foundation::trimmed(following);
  if (first.empty()) return std::string(second);
  if (second.empty()) return std::string(first);
  std::string joined(first);
  joined += ' ';
  joined += second;
  return joined;
}

}  // namespace tavrin::app
