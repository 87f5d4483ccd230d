#pragma once
// Why the speech model's warm-up failed, told from the typed errors of the
// speech package's loader, downloader and model runtime and of the transports
// beneath them (the speech hub's `TransportError`, the HTTP client's
// `HttpError`), looked for through nested exceptions; and the message the user
// sees for each reason, with what went wrong. Pure functions; any thread.

#include <exception>
#include <filesystem>
#include <string>

#include "foundation/JsonEnum.h"

namespace tavrin::pipeline {

// `runtimeMissing`: the model runtime library (ONNX Runtime) cannot be loaded on this computer,
// which neither a retry nor a fresh download mends. `cancelled`: the user stopped the model's
// download. `modelFilesMissing`: a model folder filled by hand lacks a file that could not
// be downloaded either. `modelUnloadable`: a model file does not load, nor does a fresh copy of
// it from the hub, which another retry does not mend. `modelOutputRefused`: the files load, but
// the recogniser refuses what one of them gives on the warm-up's transcription; the files are
// whole, so nothing is fetched again.
enum class ModelWarmupFailureReason {
  offline,
  serviceUnavailable,
  rateLimited,
  corruptedCache,
  runtimeMissing,
  unknown,
  cancelled,
  modelFilesMissing,
  modelUnloadable,
  modelOutputRefused
};
TAVRIN_JSON_ENUM(ModelWarmupFailureReason, offline, serviceUnavailable, rateLimited, corruptedCache,
                 runtimeMissing, unknown, cancelled, modelFilesMissing, modelUnloadable, modelOutputRefused)

ModelWarmupFailureReason classifySpeechModelWarmupError(const std::exception_ptr& error);
std::string speechModelWarmupFailureMessage(ModelWarmupFailureReason reason);

// Where the recogniser's files go when the user places them by hand.
std::filesystem::path speechModelFolder();

// The failure as the user reads it: the reason's message, and when a download failed, what
// went wrong and the folder where the model's files can be placed by hand (for a folder
// filled by hand, the file it lacks); when a model file did not load, the file and its folder;
// when the recogniser refused what a model gave, the model, its output and what is wrong.
std::string speechModelWarmupFailureText(ModelWarmupFailureReason reason, const std::exception_ptr& error,
                                         const std::filesystem::path& folder = speechModelFolder());
// The same for the vocabulary model (the dictionary's keyword spotter), which the texts name.
std::string vocabularyModelWarmupFailureText(ModelWarmupFailureReason reason, const std::exception_ptr& error,
                                             const std::filesystem::path& folder);

}  // namespace tavrin::pipeline
