#pragma once
// Where the synthesis repository lives and how it gets there: the cache folder under
// the user's home (".cache/vocalframe", models in "Models/pocket-tts"), and the
// repository brought onto disk by the package's downloader when an entry of its
// required set is missing. Blocking; any thread.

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

}  // namespace vocalframe::synthesis::PocketTtsResourceDownloader
