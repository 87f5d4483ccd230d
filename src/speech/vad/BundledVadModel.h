#pragma once
// Where the voice-activity model installed with the app lies: the published model file
// "models/silero_vad_v6.onnx" in the deps folder, /opt/tavrin or TAVRIN_DEPS_DIR when that
// is set (scripts/install-deps places it there). No public model repository serves this
// graph under a name of ours, so nothing downloads it. Pure function; any thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vocalframe::vad {

inline constexpr const char* kDepsFolderVariable = "TAVRIN_DEPS_DIR";

// `environment` reads one variable; the process environment by default.
std::filesystem::path bundledVoiceActivityModelPath(
    const std::function<std::optional<std::string>(const char*)>& environment = {});

}  // namespace vocalframe::vad
