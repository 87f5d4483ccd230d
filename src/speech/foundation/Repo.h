#pragma once
// The model repositories the speech package downloads from, with their
// identifiers, the remote repository and sub-path that hold their files, and
// the folder under the models directory that receives them. Models are ONNX
// files, published in repositories whose names end in "-onnx". Constants; any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vocalframe::foundation {

enum class Repo {
  vad,
  parakeet,
  parakeetV2,
  parakeetCtc110m,
  parakeetCtc06b,
  parakeetEou160,
  parakeetEou320,
  diarizer,
  kokoro,
  sortformer,
  pocketTts,
  // Not on the model hub: the release "asr-models" of the code repository k2-fsa/sherpa-onnx
  // serves it as an archive, which the user unpacks into its folder; nothing fetches it.
  qwen3Asr,
  speakerEmbedding,
  plda,
};

inline constexpr std::array<Repo, 14> allRepos = {
    Repo::vad,
    Repo::parakeet,
    Repo::parakeetV2,
    Repo::parakeetCtc110m,
    Repo::parakeetCtc06b,
    Repo::parakeetEou160,
    Repo::parakeetEou320,
    Repo::diarizer,
    Repo::kokoro,
    Repo::sortformer,
    Repo::pocketTts,
    Repo::qwen3Asr,
    Repo::speakerEmbedding,
    Repo::plda,
};

// "<owner>/<name>[/<sub-path>]" for a repository the model hub serves; "<name>[/<sub-path>]"
// for a model no public repository serves.
std::string_view rawValue(Repo repo);
// Only for one of the raw values exactly.
std::optional<Repo> repoFromRawValue(std::string_view rawValue);
// The raw value without the owner; the whole raw value for a model no public repository serves.
std::string_view name(Repo repo);
// "<owner>/<repository>": what listing and file addresses use; empty when none serves the model.
std::string_view remotePath(Repo repo);
std::optional<std::string_view> subPath(Repo repo);
// The folder (possibly two levels) under the models directory.
std::string_view folderName(Repo repo);
// False for a model no public repository serves (the end-of-utterance model for 160 ms
// chunks, the ~110M CTC model, the voice-activity model the app installs): its remote
// path is empty, it cannot be downloaded, and its files are placed by hand.
bool isPubliclyServed(Repo repo);

// The empty namespace type of the package.
struct Vocalframe {};

}  // namespace vocalframe::foundation
