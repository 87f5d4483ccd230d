#include "speech/foundation/Repo.h"

#include <algorithm>

namespace vocalframe::foundation {
namespace {

struct Entry {
  std::string_view rawValue, remotePath, subPath, folderName;  // empty sub-path: none
};

const Entry& entry(Repo repo) {
  static constexpr Entry entries[] = {
      {"Quietwater/silero-vad-onnx", "Quietwater/silero-vad-onnx", "", "silero-vad-onnx"},
      {"istupakov/parakeet-tdt-0.6b-v3-onnx", "istupakov/parakeet-tdt-0.6b-v3-onnx", "",
       "parakeet-tdt-0.6b-v3-onnx"},
      {"istupakov/parakeet-tdt-0.6b-v2-onnx", "istupakov/parakeet-tdt-0.6b-v2-onnx", "",
       "parakeet-tdt-0.6b-v2-onnx"},
      {"Quietwater/parakeet-ctc-110m-onnx", "Quietwater/parakeet-ctc-110m-onnx", "",
       "parakeet-ctc-110m-onnx"},
      {"istupakov/parakeet-ctc-0.6b-onnx", "istupakov/parakeet-ctc-0.6b-onnx", "", "parakeet-ctc-0.6b-onnx"},
      {"Quietwater/parakeet-realtime-eou-120m-onnx/160ms", "Quietwater/parakeet-realtime-eou-120m-onnx",
       "160ms", "parakeet-eou-streaming/160ms"},
      {"Quietwater/parakeet-realtime-eou-120m-onnx/320ms", "Quietwater/parakeet-realtime-eou-120m-onnx",
       "320ms", "parakeet-eou-streaming/320ms"},
      {"Quietwater/speaker-diarization-onnx", "Quietwater/speaker-diarization-onnx", "",
       "speaker-diarization-onnx"},
      {"Quietwater/kokoro-82m-onnx", "Quietwater/kokoro-82m-onnx", "", "kokoro"},
      {"Quietwater/diar-streaming-sortformer-onnx", "Quietwater/diar-streaming-sortformer-onnx", "",
       "sortformer"},
      {"KevinAHM/pocket-tts-onnx", "KevinAHM/pocket-tts-onnx", "", "pocket-tts"},
      {"Quietwater/qwen3-asr-0.6b-onnx/f32", "Quietwater/qwen3-asr-0.6b-onnx", "qwen3-asr-0.6b-onnx-f32",
       "qwen3-asr-0.6b-onnx/f32"},
  };
  return entries[static_cast<std::size_t>(repo)];
}

}  // namespace

std::string_view rawValue(Repo repo) { return entry(repo).rawValue; }

std::optional<Repo> repoFromRawValue(std::string_view value) {
  auto found =
      std::find_if(allRepos.begin(), allRepos.end(), [&](Repo repo) { return rawValue(repo) == value; });
  if (found == allRepos.end()) return std::nullopt;
  return *found;
}

std::string_view name(Repo repo) { return rawValue(repo).substr(rawValue(repo).find('/') + 1); }

std::string_view remotePath(Repo repo) { return entry(repo).remotePath; }

std::optional<std::string_view> subPath(Repo repo) {
  if (entry(repo).subPath.empty()) return std::nullopt;
  return entry(repo).subPath;
}

std::string_view folderName(Repo repo) { return entry(repo).folderName; }

}  // namespace vocalframe::foundation
