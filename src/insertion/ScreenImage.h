#pragma once
// A picture of the screen in memory, and the resampling that fits it to a size. Pixels are
// 32-bit 0xAARRGGBB values with premultiplied alpha, top row first, no padding between rows.

#include <cstddef>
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

// Rows of pixels in memory as a screen capture hands them: 32-bit little-endian 0xAARRGGBB
// words, `bytesPerRow` apart. With `opaque` the top byte is not read: every pixel is opaque.
struct ScreenPixelRows {
  const std::uint8_t* bytes = nullptr;
  int width = 0;
  int height = 0;
  std::size_t bytesPerRow = 0;
  bool opaque = false;
};

// `image` drawn into `size` (stretched when the proportions differ): each new pixel is the
// area-weighted mean of the source pixels it covers (in fixed point, to the nearest unit).
// Time linear in both images' pixel counts; memory that of the new picture and a few rows.
ScreenImage resampled(const ScreenPixelRows& rows, PixelSize size);
ScreenImage resampled(const ScreenImage& image, PixelSize size);
// The rows as a picture whose longer side is at most `maxDimension`, resampled while they are
// read: a large capture is never copied at its full size.
ScreenImage fittedPicture(const ScreenPixelRows& rows, int maxDimension);

}  // namespace tavrin::insertion
