#include "pipeline/ModelWarmupFailure.h"

#include <optional>

#include "foundation/HttpError.h"
#include "speech/asr/ASRError.h"
#include "speech/asr/AsrModels.h"
#include "speech/foundation/DownloadErrors.h"
#include "speech/foundation/ModelHubTransport.h"
#include "speech/foundation/ModelRuntime.h"

namespace tavrin::pipeline {

namespace {

using Reason = ModelWarmupFailureReason;
using vocalframe::foundation::HuggingFaceDownloadError;
using vocalframe::foundation::HuggingFaceDownloadException;
using vocalframe::foundation::ModelLoadError;
using vocalframe::foundation::ModelLoadException;
using vocalframe::foundation::ModelRuntimeError;
using vocalframe::foundation::ModelRuntimeException;
using vocalframe::foundation::TransportError;
using vocalframe::foundation::TransportErrorKind;

Reason transportReason(TransportErrorKind kind) {
  switch (kind) {
    case TransportErrorKind::notConnectedToInternet:
      return Reason::offline;
    case TransportErrorKind::networkConnectionLost:
    case TransportErrorKind::timedOut:
    case TransportErrorKind::cannotFindHost:
    case TransportErrorKind::cannotConnectToHost:
    case TransportErrorKind::dnsLookupFailed:
      return Reason::serviceUnavailable;
    default:
      return Reason::unknown;
  }
}

Reason httpReason(const foundation::HttpError& error) {
  if (error.kind() == foundation::HttpErrorKind::timedOut) return Reason::serviceUnavailable;
  if (error.kind() != foundation::HttpErrorKind::transport) return Reason::unknown;
  switch (error.transportFailure()) {
    case foundation::TransportFailure::cannotResolveHost:
    case foundation::TransportFailure::cannotConnect:
    case foundation::TransportFailure::connectionLost:
      return Reason::serviceUnavailable;
    default:
      return Reason::unknown;
  }
}

// The reason of a transport failure in `error` or in what it nests; none when there is none.
std::optional<Reason> transportFailureReason(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const TransportError& transport) {
    return transportReason(transport.kind());
  } catch (const foundation::HttpError& http) {
    return httpReason(http);
  } catch (const std::exception& other) {
    try {
      std::rethrow_if_nested(other);
    } catch (...) {
      return transportFailureReason(std::current_exception());
    }
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace

ModelWarmupFailureReason classifySpeechModelWarmupError(const std::exception_ptr& error) {
  if (!error) return Reason::unknown;
  try {
    std::rethrow_exception(error);
  } catch (const ModelLoadException& load) {
    if (load.code() == ModelLoadError::unloadable) return Reason::modelUnloadable;
    if (load.code() != ModelLoadError::downloadFailed) return Reason::corruptedCache;
    try {
      std::rethrow_if_nested(load);
    } catch (...) {
      return classifySpeechModelWarmupError(std::current_exception());
    }
    return Reason::unknown;
  } catch (const ModelRuntimeException& runtime) {
    return runtime.code() == ModelRuntimeError::runtimeUnavailable ? Reason::runtimeMissing : Reason::unknown;
  } catch (const vocalframe::asr::AsrModelsException& models) {
    if (models.code() == vocalframe::asr::AsrModelsError::modelNotFound) return Reason::modelFilesMissing;
    return Reason::unknown;
  } catch (const vocalframe::asr::ASRException& refused) {
    if (refused.code() == vocalframe::asr::ASRError::processingFailed) return Reason::modelOutputRefused;
    return Reason::unknown;
  } catch (const HuggingFaceDownloadException& download) {
    if (download.code() == HuggingFaceDownloadError::rateLimited)
      return download.statusCode() == 429 ? Reason::rateLimited : Reason::serviceUnavailable;
    if (download.code() == HuggingFaceDownloadError::serverError) return Reason::serviceUnavailable;
    // A transfer that failed for good carries the network's last failure within.
  } catch (...) {
  }
  return transportFailureReason(error).value_or(Reason::unknown);
}

namespace {

// The message of `reason` for the model whose kind is `kind` ("speech", "vocabulary").
std::string failureMessage(ModelWarmupFailureReason reason, std::string_view kind) {
  const std::string model = std::string(kind) + " model";
  switch (reason) {
    case Reason::offline:
      return "Tavrin could not download the " + model +
             " because this computer is offline. Reconnect and retry.";
    case Reason::serviceUnavailable:
      return "Tavrin could not reach the " + std::string(kind) + "-model host. Retry in a moment.";
    case Reason::rateLimited:
      return "The " + std::string(kind) +
             "-model host is rate limiting downloads right now. Retry in a moment.";
    case Reason::corruptedCache:
      return "Tavrin needs to refresh the local " + model + ". Retry to continue.";
    case Reason::runtimeMissing:
      return "Tavrin could not load the speech runtime (ONNX Runtime): it is missing on this computer "
             "or cannot be used. Install it, then retry.";
    case Reason::cancelled:
      return "The " + model + " download was cancelled. Retry to go on where it stopped.";
    case Reason::modelFilesMissing:
      return "The " + model + " folder lacks a file, and Tavrin could not download it.";
    case Reason::modelUnloadable:
      return "A " + model + " file does not load, not even a fresh copy from the model hub.";
    case Reason::modelOutputRefused:
      return "A " + model + " file gives values Tavrin does not accept; its files are kept as they are.";
    case Reason::unknown:
      break;
  }
  return "Tavrin could not finish preparing the " + model + ". Retry to continue.";
}

}  // namespace

std::string speechModelWarmupFailureMessage(ModelWarmupFailureReason reason) {
  return failureMessage(reason, "speech");
}

std::filesystem::path speechModelFolder() {
  return vocalframe::asr::AsrModels::defaultCacheDirectory(vocalframe::asr::AsrModelVersion::v3);
}

namespace {

// What went wrong with a download in `error` or in what it nests, when a download failed.
std::optional<std::string> downloadFailureCause(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const HuggingFaceDownloadException& download) {
    return std::string(download.what());
  } catch (const TransportError& transport) {
    return std::string(transport.what());
  } catch (const foundation::HttpError& http) {
    return http.description();
  } catch (const std::exception& other) {
    try {
      std::rethrow_if_nested(other);
    } catch (...) {
      return downloadFailureCause(std::current_exception());
    }
  } catch (...) {
  }
  return std::nullopt;
}

// The description of `error` when it is an `Exception` that `chosen` picks.
template <typename Exception, typename Chosen>
std::optional<std::string> descriptionOf(const std::exception_ptr& error, Chosen chosen) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& typed) {
    if (chosen(typed)) return std::string(typed.what());
  } catch (...) {
  }
  return std::nullopt;
}

// The model file that did not load, named with its folder by the loader.
std::optional<std::string> loadFailureCause(const std::exception_ptr& error) {
  return descriptionOf<ModelLoadException>(
      error, [](const ModelLoadException& load) { return load.code() != ModelLoadError::downloadFailed; });
}

// What the recogniser refused of a model's outputs, naming the model and the output.
std::optional<std::string> refusedOutput(const std::exception_ptr& error) {
  return descriptionOf<vocalframe::asr::ASRException>(
      error, [](const vocalframe::asr::ASRException& refused) {
        return refused.code() == vocalframe::asr::ASRError::processingFailed;
      });
}

// The file a folder filled by hand lacks, as the loader named it.
std::optional<std::string> missingModelFile(const std::exception_ptr& error) {
  return descriptionOf<vocalframe::asr::AsrModelsException>(
      error, [](const vocalframe::asr::AsrModelsException& models) {
        return models.code() == vocalframe::asr::AsrModelsError::modelNotFound;
      });
}

// `text` as a sentence: a full stop added unless it ends with one.
std::string sentence(std::string text) {
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

// The reason's message with what went wrong in `error` and what the user can do in `folder`.
std::string failureText(std::string text, const std::exception_ptr& error,
                        const std::filesystem::path& folder) {
  if (!error) return text;
  if (const auto load = loadFailureCause(error)) return text + " " + sentence(*load);
  if (const auto refused = refusedOutput(error)) return text + " " + sentence(*refused);
  const auto cause = downloadFailureCause(error);
  if (const auto missing = missingModelFile(error)) {
    text += " " + sentence(*missing);
    if (cause) text += " The download failed: " + sentence(*cause);
    return text + " Place the file there, then retry.";
  }
  if (!cause) return text;
  return text + " The download failed: " + sentence(*cause) +
         " To set the model up by hand, place its files in " + folder.string() + ".";
}

}  // namespace

std::string speechModelWarmupFailureText(ModelWarmupFailureReason reason, const std::exception_ptr& error,
                                         const std::filesystem::path& folder) {
  return failureText(speechModelWarmupFailureMessage(reason), error, folder);
}

std::string vocabularyModelWarmupFailureText(ModelWarmupFailureReason reason, const std::exception_ptr& error,
                                             const std::filesystem::path& folder) {
  return failureText(failureMessage(reason, "vocabulary"), error, folder);
}

}  // namespace tavrin::pipeline
