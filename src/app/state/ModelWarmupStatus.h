#pragma once
// A model's preparation as the app state publishes it (the speech model's warm-up, the
// vocabulary model's): idle, downloading with progress, loading, ready or failed with a
// reason. Plain values; main executor.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "pipeline/ModelWarmupFailure.h"

namespace tavrin::app {

// The pipeline's classification of a failed warm-up, published as it is.
using ModelWarmupFailureReason = pipeline::ModelWarmupFailureReason;

struct ModelWarmupProgress {
  std::optional<double> fractionCompleted{};  // 0 to 1, absent when unknown
  std::optional<std::int64_t> completedBytes{};
  std::optional<std::int64_t> totalBytes{};
  std::optional<std::int64_t> completedFiles{};
  std::optional<std::int64_t> totalFiles{};
  std::optional<std::string> detail{};
  bool reusedCachedFiles = false;
  // While the download waits because the model hub limits its requests: what is left of the
  // wait it asked for, counted down as it passes.
  std::optional<std::int64_t> rateLimitWaitSeconds{};
  // Nothing has arrived for a while: the download waits for the model hub to answer.
  bool waitingForHub = false;

  // The whole percentage, e.g. "13%"; absent when the fraction is unknown.
  std::optional<std::string> percentText() const;
  // The line under a download's bar, naming `model` ("speech model"): "Downloading speech
  // model (22%).", or what the download waits for.
  std::string downloadLine(std::string_view model) const;

  bool operator==(const ModelWarmupProgress&) const = default;
};

// The pill's line while a recording waits for the speech model's download: the percentage
// first, so that the narrow pill never cuts it off ("62% · Downloading model").
std::string speechModelDownloadPillText(const ModelWarmupProgress& progress);

struct ModelWarmupStatus {
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct Downloading {
    ModelWarmupProgress progress;
    bool operator==(const Downloading&) const = default;
  };
  struct Loading {
    std::optional<std::string> message;
    bool operator==(const Loading&) const = default;
  };
  struct Ready {
    bool operator==(const Ready&) const = default;
  };
  struct Failed {
    ModelWarmupFailureReason reason = ModelWarmupFailureReason::unknown;
    std::string message;
    bool operator==(const Failed&) const = default;
  };

  std::variant<Idle, Downloading, Loading, Ready, Failed> value;

  // While downloading: the fraction done, when known.
  std::optional<double> downloadFraction() const;
  // While downloading with both counts known: "412.0 MB of 670.0 MB".
  std::optional<std::string> downloadBytesText() const;

  bool operator==(const ModelWarmupStatus&) const = default;
};

}  // namespace tavrin::app
