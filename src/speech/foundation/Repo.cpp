#include "speech/foundation/Repo.h"

#include <algorithm>

namespace vocalframe::foundation {
namespace {

struct Entry {
  // Empty sub-path: none. Empty remote path: no public repository serves the model.
  std::string_view rawValue, remotePath, subPath, folderName;
};

const Entry& entry(Repo repo) {
  static constexpr Entry entries[] = {
      // The app installs the published graph (see vad/BundledVadModel.h); none is downloaded.
      {"silero-vad-onnx", "", "", "silero-vad-onnx"},
      {"istupakov/parakeet-tdt-0.6b-v3-onnx", "istupakov/parakeet-tdt-0.6b-v3-onnx", "",
       "parakeet-tdt-0.6b-v3-onnx"},
      {"istupakov/parakeet-tdt-0.6b-v2-onnx", "istupakov/parakeet-tdt-0.6b-v2-onnx", "",
       "parakeet-tdt-0.6b-v2-onnx"},
      // The public ~110M exports keep another layout (tokens.txt, 80 bands): placed by hand.
      {"parakeet-ctc-110m-onnx", "", "", "parakeet-ctc-110m-onnx"},
      {"istupakov/parakeet-ctc-0.6b-onnx", "istupakov/parakeet-ctc-0.6b-onnx", "", "parakeet-ctc-0.6b-onnx"},
      // Only a community export serves the end-of-utterance model, made for 320 ms chunks.
      {"parakeet-realtime-eou-120m-onnx/160ms", "", "", "parakeet-eou-streaming/160ms"},
      {"talatapp/parakeet-realtime-eou-120m-onnx-split", "talatapp/parakeet-realtime-eou-120m-onnx-split", "",
       "parakeet-eou-streaming/320ms"},
      {"onnx-community/pyannote-segmentation-3.0/onnx", "onnx-community/pyannote-segmentation-3.0", "onnx",
       "pyannote-segmentation-3.0"},
      // No public export serves the 5 s and 15 s files this variant names.
      {"kokoro-82m-onnx", "", "", "kokoro"},
      {"altunenes/parakeet-rs", "altunenes/parakeet-rs", "", "sortformer"},
      {"KevinAHM/pocket-tts-onnx", "KevinAHM/pocket-tts-onnx", "", "pocket-tts"},
      // A release archive on GitHub, not a hub repository: unpacked by hand.
      {"k2-fsa/sherpa-onnx/asr-models", "", "", "sherpa-onnx-qwen3-asr-0.6B-int8-2026-03-25"},
      {"Wespeaker/wespeaker-voxceleb-resnet34-LM", "Wespeaker/wespeaker-voxceleb-resnet34-LM", "",
       "wespeaker-voxceleb-resnet34-LM"},
      // The PLDA arrays of the offline diarizer, from a public copy of the gated original.
      {"FinDIT-Studio/dia-models/plda", "FinDIT-Studio/dia-models", "plda", "speaker-diarization-plda"},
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

std::string_view name(Repo repo) {
  // Only a served repository's raw value starts with its owner.
  if (!isPubliclyServed(repo)) return rawValue(repo);
  return rawValue(repo).substr(rawValue(repo).find('/') + 1);
}

std::string_view remotePath(Repo repo) { return entry(repo).remotePath; }

std::optional<std::string_view> subPath(Repo repo) {
  if (entry(repo).subPath.empty()) return std::nullopt;
  return entry(repo).subPath;
}

std::string_view folderName(Repo repo) { return entry(repo).folderName; }

bool isPubliclyServed(Repo repo) { return !entry(repo).remotePath.empty(); }

}  // namespace vocalframe::foundation
