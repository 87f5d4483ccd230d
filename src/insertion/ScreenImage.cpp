#include "insertion/ScreenImage.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tavrin::insertion {
namespace {

// How much of each source index one output index covers along an axis of `from` -> `to`.
struct Span {
  int first = 0;
  std::vector<double> weights;  // sum to 1
};

std::vector<Span> spans(int from, int to) {
  std::vector<Span> result(static_cast<std::size_t>(to));
  const double step = static_cast<double>(from) / to;
  for (int i = 0; i < to; ++i) {
    const double begin = i * step;
    const double end = begin + step;
    Span& span = result[static_cast<std::size_t>(i)];
    span.first = std::min(static_cast<int>(begin), from - 1);
    const int last = std::min(static_cast<int>(std::ceil(end)) - 1, from - 1);
    for (int source = span.first; source <= last; ++source) {
      const double covered = std::min<double>(end, source + 1) - std::max<double>(begin, source);
      span.weights.push_back(std::max(covered, 0.0) / step);
    }
  }
  return result;
}

using Channels = std::array<double, 4>;  // a, r, g, b

Channels channels(std::uint32_t pixel) {
  return {static_cast<double>(pixel >> 24), static_cast<double>((pixel >> 16) & 0xFF),
          static_cast<double>((pixel >> 8) & 0xFF), static_cast<double>(pixel & 0xFF)};
}

std::uint32_t packed(const Channels& value) {
  std::uint32_t pixel = 0;
  for (double channel : value) {
    const auto byte = static_cast<std::uint32_t>(std::clamp(std::lround(channel), 0L, 255L));
    pixel = (pixel << 8) | byte;
  }
  return pixel;
}

}  // namespace

PixelSize fittedSize(double maxDimension, double width, double height) {
  if (!(width >= 1)) width = 1;
  if (!(height >= 1)) height = 1;
  const double longest = std::max(width, height);
  const double factor = maxDimension < longest ? maxDimension / longest : 1.0;
  auto side = [factor](double value) { return std::max(1, static_cast<int>(std::round(factor * value))); };
  return {side(width), side(height)};
}

ScreenImage resampled(const ScreenImage& image, PixelSize size) {
  ScreenImage result{size.width, size.height, {}};
  if (image.isEmpty() || size.width < 1 || size.height < 1) return result;
  const std::vector<Span> columns = spans(image.width, size.width);
  const std::vector<Span> rows = spans(image.height, size.height);

  // Rows first, into doubles, then columns: each pass reads every pixel of its input once.
  std::vector<Channels> narrowed(static_cast<std::size_t>(image.height) * size.width);
  for (int y = 0; y < image.height; ++y) {
    const std::uint32_t* source = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    for (int x = 0; x < size.width; ++x) {
      const Span& span = columns[static_cast<std::size_t>(x)];
      Channels sum{};
      for (std::size_t k = 0; k < span.weights.size(); ++k) {
        const Channels value = channels(source[span.first + static_cast<int>(k)]);
        for (int c = 0; c < 4; ++c) sum[c] += value[c] * span.weights[k];
      }
      narrowed[static_cast<std::size_t>(y) * size.width + x] = sum;
    }
  }
  result.pixels.resize(static_cast<std::size_t>(size.width) * size.height);
  for (int y = 0; y < size.height; ++y) {
    const Span& span = rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < size.width; ++x) {
      Channels sum{};
      for (std::size_t k = 0; k < span.weights.size(); ++k) {
        const Channels& value =
            narrowed[static_cast<std::size_t>(span.first + static_cast<int>(k)) * size.width + x];
        for (int c = 0; c < 4; ++c) sum[c] += value[c] * span.weights[k];
      }
      result.pixels[static_cast<std::size_t>(y) * size.width + x] = packed(sum);
    }
  }
  return result;
}

}  // namespace tavrin::insertion
