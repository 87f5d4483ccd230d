#pragma once
// The JPEG of an Ask screenshot: the picture scaled and encoded step by step down a ladder
// of sizes and qualities until it fits 625,000 bytes. Pure, any thread.

#include <functional>
#include <optional>
#include <string>

#include "insertion/ScreenImage.h"

namespace tavrin::ask {

struct EncodedImage {
  insertion::PixelSize size{};
  std::string data{};
  double compression = 0;
  int attemptCount = 0;
};

struct AskScreenshotEncoding {
  AskScreenshotEncoding() = delete;

  static constexpr std::size_t kMaxJPEGBytes = 625'000;

  struct Step {
    int maxDimension;
    double quality;
  };
  static constexpr Step kLadder[] = {{2048, 0.82}, {2048, 0.74}, {1792, 0.78},
                                     {1536, 0.78}, {1280, 0.72}, {1024, 0.68}};

  // One encoding at quality round(100 * quality); none when the encoder fails.
  using Encoder = std::function<std::optional<std::string>(const insertion::ScreenImage&, double quality)>;
  static std::optional<std::string> jpegData(const insertion::ScreenImage& image, double quality);

  // The picture unchanged when its longer side fits, else resampled to the fitted size.
  static insertion::ScreenImage scaledImage(const insertion::ScreenImage& image, int maxDimension);

  // The first ladder step whose encoding fits the budget; none when none does.
  static std::optional<EncodedImage> encodedImage(const insertion::ScreenImage& image,
                                                  const Encoder& encode = jpegData);
};

}  // namespace tavrin::ask
