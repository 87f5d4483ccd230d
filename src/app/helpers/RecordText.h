#pragma once
// How numbers and lists read in log records and preview texts.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::app {

// Each value with three decimals.
std::vector<std::string> formattedFloatList(const std::vector<float>& values);

// The first of each pair, in order.
template <class Second>
std::vector<std::string> firstStrings(const std::vector<std::pair<std::string, Second>>& pairs) {
  std::vector<std::string> out;
  out.reserve(pairs.size());
  for (const auto& pair : pairs) out.push_back(pair.first);
  return out;
}

// A number as log metadata shows it: two decimals; none stays none.
std::optional<std::string> twoDecimalText(std::optional<float> value);

// Two preview texts, trimmed, joined by one space; an empty one is left out.
std::string joinLivePreviewTexts(std::string_view leading, std::string_view following);

}  // namespace tavrin::app
