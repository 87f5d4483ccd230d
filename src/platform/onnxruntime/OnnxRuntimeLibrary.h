#pragma once
// ONNX Runtime loaded at run time from its prebuilt library: the function table,
// one runtime environment and the CPU memory description that tensors over our
// own buffers need. The library is found at a configured path (a setting, with
// an environment override). Created once, then shared; any thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/onnxruntime/OrtCApi.h"

namespace vocalframe::platform {

// Where the deps script installs the library; the app's setting defaults to it.
inline constexpr const char* kDefaultOnnxRuntimeLibrary = "/opt/tavrin/onnxruntime/libonnxruntime.so.1";
// Environment variable that overrides the setting.
inline constexpr const char* kOnnxRuntimeLibraryVariable = "TAVRIN_ONNXRUNTIME_LIBRARY";

// The environment override when set and not empty, else the setting, else the default.
std::filesystem::path onnxRuntimeLibraryPath(const std::optional<std::filesystem::path>& setting);

// The runtime carries a usage-reporting client that keeps a device id and queues reports on
// this computer for its maker's servers, unless this variable is "1" when the runtime's
// environment is created.
inline constexpr const char* kOnnxRuntimeTelemetryVariable = "ORT_DISABLE_TELEMETRY";

// Sets ORT_DISABLE_TELEMETRY=1 unless it already is. load() calls it before the library is
// opened; a process that starts threads calls it first thing as well, so that load() finds
// it set and never changes the environment while another thread may read it.
void keepOnnxRuntimeTelemetryOff();

class OnnxRuntimeLibrary {
 public:
  // Throws `ModelRuntimeException` (`runtimeUnavailable`) when the library is
  // missing, lacks the entry point, or does not offer the API version we need.
  // The runtime's usage reporting is off in the environment it creates.
  static std::shared_ptr<OnnxRuntimeLibrary> load(const std::filesystem::path& path);
  ~OnnxRuntimeLibrary();
  OnnxRuntimeLibrary(const OnnxRuntimeLibrary&) = delete;
  OnnxRuntimeLibrary& operator=(const OnnxRuntimeLibrary&) = delete;

  template <typename S>
  typename S::Type get() const {
    return ort::function<S>(api_);
  }

  // The status's code and message, releasing it; nullopt for success.
  struct Failure {
    ort::OrtErrorCode code;
    std::string message;
  };
  std::optional<Failure> take(ort::OrtStatus* status) const;

  const std::string& version() const { return version_; }
  ort::OrtEnv* environment() const { return environment_; }
  const ort::OrtMemoryInfo* cpuMemory() const { return cpuMemory_; }

 private:
  OnnxRuntimeLibrary() = default;

  const void* api_ = nullptr;
  std::string version_;
  ort::OrtEnv* environment_ = nullptr;
  ort::OrtMemoryInfo* cpuMemory_ = nullptr;
};

}  // namespace vocalframe::platform
