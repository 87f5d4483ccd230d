#include "ask/AskScreenshotEncoding.h"

#include <turbojpeg.h>

#include <cmath>
#include <map>
#include <memory>

namespace tavrin::ask {

std::optional<std::string> AskScreenshotEncoding::jpegData(const insertion::ScreenImage& image,
                                                           double quality) {
  if (image.isEmpty() || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height)
    return std::nullopt;
  const std::unique_ptr<void, int (*)(tjhandle)> compressor(tjInitCompress(), tjDestroy);
  if (!compressor) return std::nullopt;
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // 0xAARRGGBB words lie in memory as B, G, R, A on the little-endian machines we build for.
  const int failed =
      tjCompress2(compressor.get(), reinterpret_cast<const unsigned char*>(image.pixels.data()), image.width,
                  0, image.height, TJPF_BGRA, &jpeg, &size, TJSAMP_420,
                  static_cast<int>(std::lround(quality * 100)), TJFLAG_ACCURATEDCT);
  std::optional<std::string> bytes;
  if (!failed) bytes.emplace(reinterpret_cast<const char*>(jpeg), size);
  tjFree(jpeg);
  return bytes;
}

insertion::ScreenImage AskScreenshotEncoding::scaledImage(const insertion::ScreenImage& image,
                                                          int maxDimension) {
  if (std::max(image.width, image.height) <= maxDimension) return image;
  return insertion::resampled(image, insertion::fittedSize(maxDimension, image.width, image.height));
}

std::optional<EncodedImage> AskScreenshotEncoding::encodedImage(const insertion::ScreenImage& image,
                                                                const Encoder& encode) {
  std::map<int, insertion::ScreenImage> scaled;
  int attempt = 0;
  for (const Step& step : kLadder) {
    ++attempt;
    auto found = scaled.find(step.maxDimension);
    if (found == scaled.end())
      found = scaled.emplace(step.maxDimension, scaledImage(image, step.maxDimension)).first;
    const insertion::ScreenImage& picture = found->second;
    auto data = encode(picture, step.quality);
    if (data && data->size() <= kMaxJPEGBytes)
      return EncodedImage{{picture.width, picture.height}, std::move(*data), step.quality, attempt};
  }
  return std::nullopt;
}

}  // namespace tavrin::ask
