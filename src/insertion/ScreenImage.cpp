#include "insertion/ScreenImage.h"

#include <algorithm>
#include <cmath>

namespace tavrin::insertion {
namespace {

// Weights in 16.16 fixed point: those of one new pixel add up to exactly 1.
constexpr std::uint32_t kUnit = 1u << 16;

// Along one axis of `from` -> `to`: the first source index each new index covers, and the
// share of each source index it covers.
struct Axis {
  std::vector<int> first;
  std::vector<std::size_t> offset;  // into weights; to + 1 entries
  std::vector<std::uint32_t> weights;
};

Axis axis(int from, int to) {
  Axis result;
  result.first.resize(static_cast<std::size_t>(to));
  result.offset.resize(static_cast<std::size_t>(to) + 1);
  const double step = static_cast<double>(from) / to;
  for (int i = 0; i < to; ++i) {
    const double begin = i * step;
    const double end = begin + step;
    const int first = std::min(static_cast<int>(begin), from - 1);
    const int last = std::min(static_cast<int>(std::ceil(end)) - 1, from - 1);
    result.first[static_cast<std::size_t>(i)] = first;
    result.offset[static_cast<std::size_t>(i)] = result.weights.size();
    std::int64_t sum = 0;
    std::size_t largest = result.weights.size();
    for (int source = first; source <= last; ++source) {
      const double covered = std::min<double>(end, source + 1) - std::max<double>(begin, source);
      const auto weight = static_cast<std::uint32_t>(std::lround(std::max(covered, 0.0) / step * kUnit));
      result.weights.push_back(weight);
      sum += weight;
      if (weight > result.weights[largest]) largest = result.weights.size() - 1;
    }
    // Rounding leaves the sum a little off 1: the largest share takes the difference.
    result.weights[largest] = static_cast<std::uint32_t>(result.weights[largest] + (kUnit - sum));
  }
  result.offset[static_cast<std::size_t>(to)] = result.weights.size();
  return result;
}

std::uint32_t wordAt(const std::uint8_t* row, int x) {
  const std::uint8_t* at = row + static_cast<std::size_t>(x) * 4;
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
         std::uint32_t{at[3]} << 24;
}

// One source row narrowed to the new width: per new pixel and channel (b, g, r, a), the
// weighted sum in 16.16 fixed point.
void narrowRow(const std::uint8_t* row, const Axis& columns, bool opaque, std::vector<std::uint32_t>& out) {
  const std::size_t width = columns.first.size();
  for (std::size_t x = 0; x < width; ++x) {
    std::uint32_t b = 0, g = 0, r = 0, a = 0;
    int source = columns.first[x];
    for (std::size_t k = columns.offset[x]; k < columns.offset[x + 1]; ++k, ++source) {
      const std::uint32_t pixel = wordAt(row, source);
      const std::uint32_t weight = columns.weights[k];
      b += (pixel & 0xFF) * weight;
      g += (pixel >> 8 & 0xFF) * weight;
      r += (pixel >> 16 & 0xFF) * weight;
      if (!opaque) a += (pixel >> 24) * weight;
    }
    out[4 * x] = b;
    out[4 * x + 1] = g;
    out[4 * x + 2] = r;
    out[4 * x + 3] = a;
  }
}

std::uint32_t channelByte(std::uint64_t sum) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>((sum + (std::uint64_t{1} << 31)) >> 32, 255));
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

ScreenImage resampled(const ScreenPixelRows& rows, PixelSize size) {
  ScreenImage result{size.width, size.height, {}};
  if (rows.width < 1 || rows.height < 1 || size.width < 1 || size.height < 1) return result;
  const Axis columns = axis(rows.width, size.width);
  const Axis lines = axis(rows.height, size.height);
  const std::size_t width = static_cast<std::size_t>(size.width);
  result.pixels.resize(width * static_cast<std::size_t>(size.height));
  // Rows are narrowed once as they are read (the row two new rows share, once for both) and
  // summed into the new row: only a few rows are ever held.
  std::vector<std::uint32_t> narrowed(4 * width);
  int narrowedRow = -1;
  std::vector<std::uint64_t> sum(4 * width);
  for (std::size_t y = 0; y < static_cast<std::size_t>(size.height); ++y) {
    std::fill(sum.begin(), sum.end(), 0);
    int source = lines.first[y];
    for (std::size_t k = lines.offset[y]; k < lines.offset[y + 1]; ++k, ++source) {
      if (source != narrowedRow) {
        narrowRow(rows.bytes + static_cast<std::size_t>(source) * rows.bytesPerRow, columns, rows.opaque,
                  narrowed);
        narrowedRow = source;
      }
      const std::uint64_t weight = lines.weights[k];
      for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += narrowed[i] * weight;
    }
    std::uint32_t* out = result.pixels.data() + y * width;
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint32_t alpha = rows.opaque ? 0xFF : channelByte(sum[4 * x + 3]);
      out[x] = alpha << 24 | channelByte(sum[4 * x + 2]) << 16 | channelByte(sum[4 * x + 1]) << 8 |
               channelByte(sum[4 * x]);
    }
  }
  return result;
}

ScreenImage resampled(const ScreenImage& image, PixelSize size) {
  if (image.isEmpty()) return {size.width, size.height, {}};
  return resampled(ScreenPixelRows{reinterpret_cast<const std::uint8_t*>(image.pixels.data()), image.width,
                                   image.height, static_cast<std::size_t>(image.width) * 4, false},
                   size);
}

ScreenImage fittedPicture(const ScreenPixelRows& rows, int maxDimension) {
  const PixelSize fitted = fittedSize(maxDimension, rows.width, rows.height);
  if (fitted.width != rows.width || fitted.height != rows.height) return resampled(rows, fitted);
  ScreenImage image{rows.width, rows.height, {}};
  image.pixels.reserve(static_cast<std::size_t>(rows.width) * static_cast<std::size_t>(rows.height));
  const std::uint32_t opaque = rows.opaque ? 0xFF000000u : 0;
  for (int y = 0; y < rows.height; ++y) {
    const std::uint8_t* row = rows.bytes + static_cast<std::size_t>(y) * rows.bytesPerRow;
    for (int x = 0; x < rows.width; ++x) image.pixels.push_back(wordAt(row, x) | opaque);
  }
  return image;
}

}  // namespace tavrin::insertion
