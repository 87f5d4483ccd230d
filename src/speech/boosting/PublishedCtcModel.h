#pragma once
// The published layout of the boosting CTC model's folder: which of its files a
// folder holds, its configuration, its line-per-piece vocabulary and the checks
// of the graph's inputs and outputs against them. The graph takes log-mel
// features "audio_signal" float32 [B, F, T] and their count "length" int64 [B]
// and gives "logprobs" float32 [B, T', V + 1], already log-softmaxed, the blank
// last. Blocking file reads; any thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "speech/foundation/MLModel.h"

namespace vocalframe::boosting {

struct PublishedCtcFiles {
  bool int8 = false;
  std::string model;

  // True when any file only this layout has is in `folder`.
  static bool presentIn(const std::filesystem::path& folder);
  // The int8 graph when present, or when the full one is not (an empty folder
  // gets what a download fetches); the full one otherwise.
  static PublishedCtcFiles chosenIn(const std::filesystem::path& folder);
  // What a download into an empty folder fetches: the int8 graph, a quarter of
  // the size and faster on a CPU.
  static PublishedCtcFiles fetched();
  // The downloader's variant for these files.
  const char* variant() const;
  bool allPresent(const std::filesystem::path& folder) const;
  // Throws `AsrModelsException::modelNotFound` naming the first file missing.
  void requirePresent(const std::filesystem::path& folder) const;
};

// config.json's "features_size" (mel bands, 80 when absent) and "subsampling_factor"
// (feature frames per output frame, 8 when absent).
struct PublishedCtcConfig {
  int featuresSize = 80;
  int subsamplingFactor = 8;

  // A missing file gives the defaults. Throws `AsrModelsException::loadingFailed`
  // naming the file and key for a file that is no JSON object or a value that is
  // no whole number in range.
  static PublishedCtcConfig read(const std::filesystem::path& folder);
};

// vocab.txt's pieces by id without the blank, which must be the last line:
// its id is the number of pieces. Throws `AsrModelsException` naming the file.
std::map<std::int64_t, std::string> readPublishedCtcVocabulary(const std::filesystem::path& folder);

// Checks the names and element types of the graph's inputs and output, and its
// fixed band count and class count against `config` and `classes` (the pieces
// and the blank). Throws `AsrModelsException::loadingFailed` naming `file`.
void checkPublishedCtcGraph(const foundation::MLModel& model, const std::string& file,
                            const PublishedCtcConfig& config, std::int64_t classes);

}  // namespace vocalframe::boosting
