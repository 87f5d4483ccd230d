#include "foundation/ByteCountText.h"

#include <charconv>
#include <iterator>
#include <utility>

namespace tavrin::foundation {

std::string fileByteCountText(std::int64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  constexpr std::pair<const char*, int> units[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  while (value >= 1000.0 && unit + 1 < std::size(units)) {
    value /= 1000.0;
    ++unit;
  }
  char text[64];
  const auto end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, units[unit].second).ptr;
  return std::string(text, end) + " " + units[unit].first;
}

}  // namespace tavrin::foundation
