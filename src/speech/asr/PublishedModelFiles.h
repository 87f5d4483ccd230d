#pragma once
// The published layout of the recogniser's model folder: which of its files a
// folder holds, its configuration's checks and its line-per-token vocabulary.
// Blocking file reads; any thread.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vocalframe::asr {

struct PublishedModelFiles {
  bool int8 = false;
  std::string encoder;
  std::string decoderJoint;

  // True when any file only this layout has is in `folder`.
  static bool presentIn(const std::filesystem::path& folder);
  // The int8 forms when both are present, or when neither full form is (an
  // empty folder gets what a download fetches); the full ones otherwise.
  static PublishedModelFiles chosenIn(const std::filesystem::path& folder);
  // What a download into an empty folder fetches: the int8 forms, a quarter of
  // the size and faster on a CPU.
  static PublishedModelFiles fetched();
  // The downloader's variant for these files.
  const char* variant() const;
  // The first of these files `folder` lacks, if any.
  std::optional<std::string> firstMissing(const std::filesystem::path& folder) const;
  // Throws `AsrModelsException::modelNotFound` naming the first file missing.
  void requirePresent(const std::filesystem::path& folder) const;
  bool allPresent(const std::filesystem::path& folder) const;
};

// The front end's mel bands and the encoder's frame subsampling this recogniser is built for.
inline constexpr int kPublishedFeaturesSize = 128;
inline constexpr int kPublishedSubsamplingFactor = 8;
// The duration logits after the token logits: the bins 0, 1, 2, 3, 4.
inline constexpr int kPublishedDurationLogits = 5;

// The exporter's name for this model family in config.json.
inline constexpr const char* kPublishedModelType = "nemo-conformer-tdt";

// Checks "model_type", "features_size" and "subsampling_factor" of config.json
// when the file and key are there. Throws `AsrModelsException::loadingFailed`
// naming the file and key.
void checkPublishedConfig(const std::filesystem::path& folder);

// "piece id" lines of vocab.txt. Throws `AsrModelsException` naming the file.
std::map<int, std::string> readVocabularyLines(const std::filesystem::path& file);

}  // namespace vocalframe::asr
