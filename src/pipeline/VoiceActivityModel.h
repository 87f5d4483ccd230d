#pragma once
// Where the bundled voice-activity model lives and how the app loads it: the
// published model file in the deps folder ("models/silero_vad_v6.onnx" under
// /opt/tavrin, or under TAVRIN_DEPS_DIR when that is set), loaded on the
// background pool into a detector that runs its passes on a queue of its own.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pipeline/VoiceActivityDetector.h"
#include "speech/foundation/ModelRuntime.h"
#include "speech/vad/BundledVadModel.h"

namespace tavrin::pipeline {

// The speech package's voice-activity manager reads the same file.
using vocalframe::vad::bundledVoiceActivityModelPath;
using vocalframe::vad::kDepsFolderVariable;

// Loads `file` on `background` and resumes the caller on its own executor.
// Throws `VADException::modelNotFound` for an absent file and the runtime's load errors.
runtime::Task<std::shared_ptr<VoiceActivityDetector>> loadVoiceActivityDetector(
    vocalframe::foundation::ModelRuntime& runtime, std::filesystem::path file, runtime::Executor& background);

}  // namespace tavrin::pipeline
