#include "speech/vad/BundledVadModel.h"

#include <cstdlib>

namespace vocalframe::vad {

std::filesystem::path bundledVoiceActivityModelPath(
    const std::function<std::optional<std::string>(const char*)>& environment) {
  std::optional<std::string> deps;
  if (environment) {
    deps = environment(kDepsFolderVariable);
  } else if (const char* value = std::getenv(kDepsFolderVariable)) {
    deps = value;
  }
  const std::filesystem::path folder = deps && !deps->empty() ? std::filesystem::path(*deps) : "/opt/tavrin";
  return folder / "models" / "silero_vad_v6.onnx";
}

}  // namespace vocalframe::vad
