#include "app/state/ModelWarmupStatus.h"

#include <cmath>

#include "foundation/ByteCountText.h"

namespace tavrin::app {

std::optional<std::string> ModelWarmupProgress::percentText() const {
  if (!fractionCompleted) return std::nullopt;
  return std::to_string(static_cast<long long>(std::round(*fractionCompleted * 100))) + "%";
}

std::string ModelWarmupProgress::downloadLine(std::string_view model) const {
  const auto percent = percentText();
  if (rateLimitWaitSeconds)
    return "The model hub is limiting downloads: going on in " + std::to_string(*rateLimitWaitSeconds) +
           " s" + (percent ? " (" + *percent + ")." : ".");
  const std::string downloading =
      "Downloading " + std::string(model) + (percent ? " (" + *percent + ")" : "");
  return downloading + (waitingForHub ? ": waiting for the model hub." : ".");
}

std::string speechModelDownloadPillText(const ModelWarmupProgress& progress) {
  const auto percent = progress.percentText();
  return percent ? *percent + " \u00b7 Downloading model" : "Downloading speech model";
}

std::optional<double> ModelWarmupStatus::downloadFraction() const {
  const auto* downloading = std::get_if<Downloading>(&value);
  return downloading ? downloading->progress.fractionCompleted : std::nullopt;
}

std::optional<std::string> ModelWarmupStatus::downloadBytesText() const {
  const auto* downloading = std::get_if<Downloading>(&value);
  if (!downloading || !downloading->progress.completedBytes || !downloading->progress.totalBytes ||
      *downloading->progress.totalBytes <= 0)
    return std::nullopt;
  return foundation::fileByteCountText(*downloading->progress.completedBytes) + " of " +
         foundation::fileByteCountText(*downloading->progress.totalBytes);
}

}  // namespace tavrin::app
