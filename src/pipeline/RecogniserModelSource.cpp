#include "pipeline/RecogniserModelSource.h"

namespace tavrin::pipeline {

using vocalframe::asr::AsrModels;
using vocalframe::asr::AsrModelVersion;

CachedRecogniserModelSource::CachedRecogniserModelSource(vocalframe::asr::AsrModelSources sources,
                                                         std::optional<std::filesystem::path> cacheFolder)
    : sources_(sources), cacheFolder_(std::move(cacheFolder)) {}

std::filesystem::path CachedRecogniserModelSource::download(
    AsrModelVersion version, const vocalframe::foundation::DownloadUtils::ProgressHandler& progress) {
  const auto folder = cacheFolder_ ? *cacheFolder_ / AsrModels::folderName(version)
                                   : AsrModels::defaultCacheDirectory(version);
  return AsrModels::download(sources_, folder, false, version, progress);
}

AsrModels CachedRecogniserModelSource::load(const std::filesystem::path& folder, AsrModelVersion version) {
  return AsrModels::load(folder, sources_, AsrModels::defaultConfiguration(), version);
}

}  // namespace tavrin::pipeline
