// The texts the pill, the dashboard and the quick start screen derive from the speech model's
// warm-up, the start-up gate of the dictation shortcut and the status summary of the
// diagnostics. Read-only; main executor.
#include <variant>

#include "app/AppState.h"
// warm-up, the start-up gate of the dictation shortcut, and the pill's permission notice.
// Read-only except the notice; main executor.
#include "app/session/CaptureSession.h"
#include "app/speech/SpeechModel.h"
#include "pipeline/ModelWarmupFailure.h"

namespace tavrin::app {

namespace {

constexpr std::string_view kGettingReadyText = "Getting ready...";
constexpr std::string_view kPreparingEngineText = "Preparing speech engine";

struct SummaryOf {
  std::string operator()(const ModelWarmupStatus::Idle&) const { return "idle"; }
  std::string operator()(const ModelWarmupStatus::Ready&) const { return "ready"; }
  std::string operator()(const ModelWarmupStatus::Loading&) const { return "loading"; }
  std::string operator()(const ModelWarmupStatus::Downloading& downloading) const {
    if (auto percent = downloading.progress.percentText()) return "downloading (" + *percent + ")";
    return "downloading";
  }
  std::string operator()(const ModelWarmupStatus::Failed& failed) const {
    return "failed (" + std::string(foundation::wireValue(failed.reason)) + ")";
  }
};

}  // namespace

std::optional<std::string> SpeechModel::speechModelWarmupProgressText() const {
  const auto status = modelWarmupStatus.get();
  const auto& value = status.value;
  if (const auto* downloading = std::get_if<ModelWarmupStatus::Downloading>(&value)) {
    const auto& p = downloading->progress;
    if (p.reusedCachedFiles && !p.fractionCompleted && !p.completedBytes && !p.totalBytes &&
        !p.completedFiles && !p.totalFiles)
      return "Using cached speech model.";
    return p.downloadLine("speech model");
  }
  if (const auto* loading = std::get_if<ModelWarmupStatus::Loading>(&value))
    return loading->message.value_or("Finishing speech model setup.");
  if (const auto* failed = std::get_if<ModelWarmupStatus::Failed>(&value)) return failed->message;
  return std::nullopt;
}

std::string SpeechModel::speechModelGettingReadyText() const {
  if (std::holds_alternative<ModelWarmupStatus::Downloading>(modelWarmupStatus.get().value))
    return speechModelWarmupProgressText().value_or(std::string(kGettingReadyText));
  return std::string(kGettingReadyText);
}

std::string SpeechModel::speechModelPreparingStatusText() const { return speechModelGettingReadyText(); }

std::string SpeechModel::transcribingWarmupStatusText() const {
  const auto status = modelWarmupStatus.get();
  const auto& value = status.value;
  if (const auto* downloading = std::get_if<ModelWarmupStatus::Downloading>(&value)) {
    if (downloading->progress.fractionCompleted) return speechModelDownloadPillText(downloading->progress);
    return speechModelWarmupProgressText().value_or("Downloading speech model");
  }
  if (const auto* failed = std::get_if<ModelWarmupStatus::Failed>(&value)) return failed->message;
  return std::string(kPreparingEngineText);
}

std::string SpeechModel::speechModelStatusTitle() const { return speechModelStatusTitleAndDetail().first; }

std::string SpeechModel::speechModelStatusDetail() const { return speechModelStatusTitleAndDetail().second; }

std::pair<std::string, std::string> SpeechModel::speechModelStatusTitleAndDetail(bool duringSetUp) const {
  const auto status = modelWarmupStatus.get();
  const auto& value = status.value;
  // Once set-up is behind the user, there is no set-up left to finish meanwhile.
  const std::string meanwhile = duringSetUp ? "You can finish setup now. " : "";
  if (std::holds_alternative<ModelWarmupStatus::Downloading>(value))
    return {"Speech model is downloading",
            meanwhile + "Dictation will unlock as soon as the download completes."};
  if (std::holds_alternative<ModelWarmupStatus::Loading>(value))
    return {"Speech model is finishing setup",
            meanwhile + (duringSetUp ? "Dictation will unlock as soon as setup finishes."
                                     : "Dictation will unlock as soon as it is loaded.")};
  if (std::holds_alternative<ModelWarmupStatus::Ready>(value))
    return {"Speech model is ready", "Dictation is ready."};
  if (const auto* failed = std::get_if<ModelWarmupStatus::Failed>(&value)) {
    switch (failed->reason) {
      case ModelWarmupFailureReason::offline:
        return {"You're offline", "Reconnect to the internet and retry."};
      case ModelWarmupFailureReason::serviceUnavailable:
        return {"Model download is temporarily unavailable", "Retry in a moment."};
      case ModelWarmupFailureReason::rateLimited:
        return {"Model download is being rate limited", "Wait a moment, then retry."};
      case ModelWarmupFailureReason::corruptedCache:
        return {"The local speech model needs to be refreshed", "Retry to download a clean copy."};
      case ModelWarmupFailureReason::runtimeMissing:
        return {"The speech runtime is missing", "Install ONNX Runtime on this computer, then retry."};
      case ModelWarmupFailureReason::cancelled:
        return {"Speech model download cancelled",
                "Retry to go on where it stopped, or place the model's files in " +
                    pipeline::speechModelFolder().string() + "."};
      case ModelWarmupFailureReason::modelFilesMissing:
        return {"The speech model is missing a file", failed->message};
      case ModelWarmupFailureReason::modelUnloadable:
        return {"The speech model does not load", failed->message};
      case ModelWarmupFailureReason::modelOutputRefused:
        return {"The speech model gives what Tavrin cannot use", failed->message};
      case ModelWarmupFailureReason::unknown:
        break;
    }
    return {"Speech model setup failed", "Retry to continue setup."};
  }
  return {"Preparing speech model", "Tavrin is getting the speech engine ready."};
}

std::optional<double> SpeechModel::speechModelDownloadFraction() const {
  return modelWarmupStatus.get().downloadFraction();
}

std::optional<std::string> SpeechModel::speechModelDownloadBytesText() const {
  return modelWarmupStatus.get().downloadBytesText();
}

PillErrorState SpeechModel::transcriptionFailureCard() const {
  if (!activeTranscriber_ || activeTranscriber_->isReady()) return pill_errors::transcriptionFailed();
  std::string body;
  if (std::holds_alternative<ModelWarmupStatus::Failed>(modelWarmupStatus.get().value)) {
    const auto [title, detail] = speechModelStatusTitleAndDetail();
    body = title + ". " + detail;
  } else {
    body = "Tavrin could not finish preparing it.";
  }
  const auto folder = pipeline::speechModelFolder().string();
  if (body.find(folder) == std::string::npos)
    body += " You can also place the model's files in " + folder + ".";
  return pill_errors::speechModelNotReady(body + " Retry transcribes this recording once the model is here.");
}

bool SpeechModel::isSpeechModelStartupReady() const {
  return !(neighbours_->captureState() == State::loading &&
           !std::holds_alternative<ModelWarmupStatus::Ready>(modelWarmupStatus.get().value));
}

std::string SpeechModel::speechModelStatusSummary() const {
  return "Parakeet v3: " + std::visit(SummaryOf{}, modelWarmupStatus.get().value);
}

}  // namespace tavrin::app
