#include "platform/onnxruntime/OnnxRuntimeLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string_view>

#include "speech/foundation/ModelRuntime.h"

namespace vocalframe::platform {
namespace {

using foundation::ModelRuntimeError;
using foundation::ModelRuntimeException;

[[noreturn]] void unavailable(const std::filesystem::path& path, const std::string& reason) {
  throw ModelRuntimeException(ModelRuntimeError::runtimeUnavailable, path.string() + ": " + reason);
}

}  // namespace

std::filesystem::path onnxRuntimeLibraryPath(const std::optional<std::filesystem::path>& setting) {
  const char* overridePath = std::getenv(kOnnxRuntimeLibraryVariable);
  if (overridePath != nullptr && *overridePath != '\0') return overridePath;
  if (setting && !setting->empty()) return *setting;
  return kDefaultOnnxRuntimeLibrary;
}

void keepOnnxRuntimeTelemetryOff() {
  const char* value = std::getenv(kOnnxRuntimeTelemetryVariable);
  if (value == nullptr || std::string_view(value) != "1") ::setenv(kOnnxRuntimeTelemetryVariable, "1", 1);
}

std::shared_ptr<OnnxRuntimeLibrary> OnnxRuntimeLibrary::load(const std::filesystem::path& path) {
  keepOnnxRuntimeTelemetryOff();
  // The handle is never closed: the runtime keeps threads and static state
  // that must outlive every session, and unloading it is not supported.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    unavailable(path, reason != nullptr ? reason : "cannot be opened");
  }
  auto getApiBase = reinterpret_cast<ort::OrtGetApiBaseFn>(dlsym(handle, ort::kGetApiBaseSymbol));
  if (getApiBase == nullptr) unavailable(path, "not an ONNX Runtime library (no OrtGetApiBase)");
  const ort::OrtApiBase* base = getApiBase();
  const void* api = base != nullptr ? base->GetApi(ort::kApiVersion) : nullptr;
  if (api == nullptr) {
    unavailable(path, "the library does not offer API version " + std::to_string(ort::kApiVersion));
  }

  std::shared_ptr<OnnxRuntimeLibrary> library(new OnnxRuntimeLibrary());
  library->api_ = api;
  library->version_ = base->GetVersionString();
  if (auto failure = library->take(library->get<ort::CreateEnv>()(ort::ORT_LOGGING_LEVEL_ERROR, "vocalframe",
                                                                  &library->environment_))) {
    unavailable(path, failure->message);
  }
  // The variable already kept the reporting client from starting; this also stops events
  // should a build of the runtime start it regardless.
  library->take(library->get<ort::DisableTelemetryEvents>()(library->environment_));
  if (auto failure = library->take(library->get<ort::CreateCpuMemoryInfo>()(
          ort::OrtArenaAllocator, ort::OrtMemTypeDefault, &library->cpuMemory_))) {
    unavailable(path, failure->message);
  }
  return library;
}

OnnxRuntimeLibrary::~OnnxRuntimeLibrary() {
  if (cpuMemory_ != nullptr) get<ort::ReleaseMemoryInfo>()(cpuMemory_);
  if (environment_ != nullptr) get<ort::ReleaseEnv>()(environment_);
}

std::optional<OnnxRuntimeLibrary::Failure> OnnxRuntimeLibrary::take(ort::OrtStatus* status) const {
  if (status == nullptr) return std::nullopt;
  Failure failure{get<ort::GetErrorCode>()(status), get<ort::GetErrorMessage>()(status)};
  get<ort::ReleaseStatus>()(status);
  return failure;
}

}  // namespace vocalframe::platform
