#pragma once
// Where the synthesis repository lives and how it gets there: the cache folder under
// the user's home (".cache/vocalframe", models in "Models/pocket-tts"), and the
// repository brought onto disk by the package's downloader when an entry of its
// required set is missing; the voice-cloning encoder is fetched on demand. Blocking;
// one caller at a time per cache.

#include <filesystem>

#include "speech/foundation/DownloadUtils.h"

namespace vocalframe::synthesis::PocketTtsResourceDownloader {

// $HOME/.cache/vocalframe, created when missing (a failure is thrown as the file
// system's error).
std::filesystem::path cacheDirectory();

struct Repository {
  std::filesystem::path folder;
  bool foundInCache = false;  // every required entry was there before any download
};

// The repository folder below `cache`/Models, downloaded first when incomplete.
Repository ensureModels(foundation::DownloadUtils& downloads, const std::filesystem::path& cache);

// The Mimi encoder's folder in the repository ("mimi_encoder"), fetched file by file
// on first use into a staging folder that is kept across attempts (so a fetch resumes)
// and renamed into place only once every listed file has arrived. A listing without
// files throws PocketTTSException downloadFailed; the downloader's errors pass through.
std::filesystem::path ensureMimiEncoder(foundation::DownloadUtils& downloads,
                                        const std::filesystem::path& cache);

}  // namespace vocalframe::synthesis::PocketTtsResourceDownloader
