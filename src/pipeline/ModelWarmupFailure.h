#pragma once
// Why the speech model's warm-up failed, told from the typed errors of the
// speech package's loader, downloader and model runtime and of the transports
// beneath them (the speech hub's `TransportError`, the HTTP client's
// `HttpError`), looked for through nested exceptions; and the message the user
// sees for each reason. Pure functions; any thread.

#include <exception>
#include <string_view>

#include "foundation/JsonEnum.h"

namespace tavrin::pipeline {

// `runtimeMissing`: the model runtime library (ONNX Runtime) cannot be loaded on this computer,
// which neither a retry nor a fresh download mends.
enum class ModelWarmupFailureReason {
  offline,
  serviceUnavailable,
  rateLimited,
  corruptedCache,
  runtimeMissing,
  unknown
};
TAVRIN_JSON_ENUM(ModelWarmupFailureReason, offline, serviceUnavailable, rateLimited, corruptedCache,
                 runtimeMissing, unknown)

ModelWarmupFailureReason classifySpeechModelWarmupError(const std::exception_ptr& error);
std::string_view speechModelWarmupFailureMessage(ModelWarmupFailureReason reason);

}  // namespace tavrin::pipeline
