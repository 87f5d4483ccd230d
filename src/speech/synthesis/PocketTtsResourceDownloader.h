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

// The repository folder once it holds the voice-cloning encoder, fetched on first
// use with the downloader's checks (the files already there are kept). When the hub
// does not serve the encoder (its weights can be gated), throws PocketTTSException
// downloadFailed naming the file and the folder to place it in by hand; the
// downloader's other errors pass through.
std::filesystem::path ensureMimiEncoder(foundation::DownloadUtils& downloads,
                                        const std::filesystem::path& cache);

}  // namespace vocalframe::synthesis::PocketTtsResourceDownloader
