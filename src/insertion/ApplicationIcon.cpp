#include "insertion/ApplicationIcon.h"

#include <algorithm>

namespace tavrin::insertion {

namespace {

// Sizes above this are taken for damaged lists: no desktop icon is that large.
constexpr unsigned long kLargestIconSide = 1024;

struct IconEntry {
  std::size_t offset = 0;
  int width = 0;
  int height = 0;
};

std::uint32_t premultiplied(unsigned long argb) {
  const auto pixel = static_cast<std::uint32_t>(argb & 0xFFFFFFFFUL);
  const std::uint32_t alpha = pixel >> 24;
  auto channel = [&](int shift) { return (((pixel >> shift) & 0xFFU) * alpha + 127U) / 255U; };
  return (alpha << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

// The better of two sizes: the smallest of at least the preferred size, else the largest.
bool isBetter(const IconEntry& candidate, const IconEntry& chosen) {
  const int size = std::min(candidate.width, candidate.height);
  const int chosenSize = std::min(chosen.width, chosen.height);
  const bool big = size >= ApplicationIcon::kPreferredMinimumSize;
  const bool chosenBig = chosenSize >= ApplicationIcon::kPreferredMinimumSize;
  if (big != chosenBig) return big;
  return big ? size < chosenSize : size > chosenSize;
}

}  // namespace

std::optional<ApplicationIcon> ApplicationIcon::fromIconList(std::span<const unsigned long> items) {
  std::optional<IconEntry> chosen;
  std::size_t at = 0;
  while (items.size() - at >= 2) {
    const unsigned long width = items[at];
    const unsigned long height = items[at + 1];
    if (width == 0 || height == 0 || width > kLargestIconSide || height > kLargestIconSide) break;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (items.size() - at - 2 < count) break;
    const IconEntry entry{at + 2, static_cast<int>(width), static_cast<int>(height)};
    if (!chosen || isBetter(entry, *chosen)) chosen = entry;
    at += 2 + count;
  }
  if (!chosen) return std::nullopt;
  ApplicationIcon icon{chosen->width, chosen->height, {}};
  const auto pixels = items.subspan(chosen->offset, static_cast<std::size_t>(icon.width) * icon.height);
  icon.pixels.reserve(pixels.size());
  for (const unsigned long pixel : pixels) icon.pixels.push_back(premultiplied(pixel));
  return icon;
}

}  // namespace tavrin::insertion
