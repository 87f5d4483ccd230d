#pragma once
// An application's icon as a plain image: premultiplied ARGB32 pixels, row by row. Read
// from a window's icon list (width, height, then that many non-premultiplied ARGB pixels,
// one size after another), choosing the smallest size of at least 32 pixels, else the
// largest. Pure value; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavrin::insertion {

struct ApplicationIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  bool operator==(const ApplicationIcon&) const = default;

  static constexpr int kPreferredMinimumSize = 32;
  // None when the list holds no complete image. Reads each entry once.
  static std::optional<ApplicationIcon> fromIconList(std::span<const unsigned long> items);
};

}  // namespace tavrin::insertion
