#pragma once
// Where the transcription driver and the preview decoder get their recogniser
// models: fetched into the version's cache folder when missing, then loaded.
// `CachedRecogniserModelSource` does it with the speech package's downloader
// and model runtime; tests hand in models of their own. Both calls block
// their thread: callers run them on the background pool.

#include <filesystem>
#include <optional>

#include "speech/asr/AsrModels.h"
#include "speech/foundation/DownloadUtils.h"

namespace tavrin::pipeline {

class RecogniserModelSource {
 public:
  virtual ~RecogniserModelSource() = default;
  // Returns the folder that holds the version's models. Throws the downloader's errors.
  virtual std::filesystem::path download(
      vocalframe::asr::AsrModelVersion version,
      const vocalframe::foundation::DownloadUtils::ProgressHandler& progress) = 0;
  // Throws `AsrModelsException` and the downloader's and the runtime's errors.
  virtual vocalframe::asr::AsrModels load(const std::filesystem::path& folder,
                                          vocalframe::asr::AsrModelVersion version) = 0;
};

class CachedRecogniserModelSource final : public RecogniserModelSource {
 public:
  // `cacheFolder`: none for each version's default folder.
  explicit CachedRecogniserModelSource(vocalframe::asr::AsrModelSources sources,
                                       std::optional<std::filesystem::path> cacheFolder = std::nullopt);

  std::filesystem::path download(
      vocalframe::asr::AsrModelVersion version,
      const vocalframe::foundation::DownloadUtils::ProgressHandler& progress) override;
  vocalframe::asr::AsrModels load(const std::filesystem::path& folder,
                                  vocalframe::asr::AsrModelVersion version) override;

 private:
  vocalframe::asr::AsrModelSources sources_;
  std::optional<std::filesystem::path> cacheFolder_;
};

}  // namespace tavrin::pipeline
