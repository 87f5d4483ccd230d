#pragma once
// A picture of the screen in memory, and the resampling that fits it to a size. Pixels are
// 32-bit 0xAARRGGBB values with premultiplied alpha, top row first, no padding between rows.

#include <cstdint>
#include <vector>

namespace tavrin::insertion {

struct ScreenImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // width * height

  bool isEmpty() const { return width < 1 || height < 1; }
};

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The size that keeps the proportions of width x height with its longer side at most
// `maxDimension`: sides below 1 count as 1, each side rounds half away from zero, never 0.
PixelSize fittedSize(double maxDimension, double width, double height);

// `image` drawn into `size` (stretched when the proportions differ): each new pixel is the
// area-weighted mean of the source pixels it covers. Time linear in both images' pixel counts.
ScreenImage resampled(const ScreenImage& image, PixelSize size);

}  // namespace tavrin::insertion
