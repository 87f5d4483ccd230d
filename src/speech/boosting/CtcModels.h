#pragma once
// The CTC model vocabulary boosting scores terms with and its token vocabulary,
// with the operations that find, download and load them from the speech model
// cache, repairing a damaged cache once. A folder holds one of two layouts: the
// published one (one graph from log-mel features to log-probabilities, see
// PublishedCtcModel.h), which downloads fetch, or a model pair (MelSpectrogram
// and AudioEncoder with its CTC head) placed by hand. Loading blocks the calling
// thread; the loaded record is a plain value usable from any thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "speech/asr/AsrModels.h"
#include "speech/asr/VocabularyBoosting.h"
#include "speech/boosting/PublishedCtcModel.h"
#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/MLModel.h"
#include "speech/foundation/Repo.h"

namespace vocalframe::boosting {

enum class CtcModelVariant { ctc110m, ctc06b };
enum class CtcModelLayout { pair, published };

std::string_view rawValue(CtcModelVariant variant);
// Exactly "ctc110m" or "ctc06b"; any other text gives no variant.
std::optional<CtcModelVariant> ctcModelVariant(std::string_view raw);
std::string_view displayName(CtcModelVariant variant);
// No published model serves the 110M variant in the published layout, so both
// variants read the published 0.6B repository.
foundation::Repo repo(CtcModelVariant variant);

class CtcModels final : public asr::CtcModels {
 public:
  using Vocabulary = std::map<std::int64_t, std::string>;
  using ProgressHandler = foundation::DownloadUtils::ProgressHandler;

  CtcModels(std::shared_ptr<foundation::MLModel> melSpectrogram, std::shared_ptr<foundation::MLModel> encoder,
            asr::ModelConfiguration configuration, Vocabulary vocabulary, CtcModelVariant variant);
  // The published layout: `logProbs` is its graph, `vocabulary` its pieces without the blank.
  CtcModels(std::shared_ptr<foundation::MLModel> logProbs, PublishedCtcConfig features,
            asr::ModelConfiguration configuration, Vocabulary vocabulary, CtcModelVariant variant);

  // The models folder / the variant's folder.
  static std::filesystem::path defaultCacheDirectory(CtcModelVariant variant);
  // The published files (the int8 graph or else the full one, and vocab.txt), or
  // the pair's two model files and "vocab.json", are all there.
  static bool modelsExist(const std::filesystem::path& folder);
  // The pair when one of its files is there and no published one; the published layout otherwise.
  static CtcModelLayout detectLayout(const std::filesystem::path& folder);
  // "vocab.json" of `folder`: keys that are no decimal 64-bit integer are skipped; a
  // document that is no object of texts gives an empty vocabulary. A missing or
  // invalid file throws AsrModelsException loadingFailed.
  static Vocabulary loadVocabulary(const std::filesystem::path& folder);

  // Loads through the shared model loader: a missing model downloads the repository,
  // and a model the runtime refuses clears the cache and loads once more.
  static CtcModels load(const std::filesystem::path& folder, CtcModelVariant variant,
                        const asr::AsrModelSources& sources);
  // Loads the model files of `folder` as they are; a failure is thrown.
  static CtcModels loadDirect(const std::filesystem::path& folder, CtcModelVariant variant,
                              foundation::ModelRuntime& runtime);
  static std::filesystem::path download(const asr::AsrModelSources& sources,
                                        const std::optional<std::filesystem::path>& folder, bool force,
                                        CtcModelVariant variant, const ProgressHandler& progress = nullptr);
  static CtcModels downloadAndLoad(const asr::AsrModelSources& sources,
                                   const std::optional<std::filesystem::path>& folder,
                                   CtcModelVariant variant, const ProgressHandler& progress = nullptr);

  std::size_t vocabularySize() const override { return vocabulary_.size(); }
  std::filesystem::path defaultCacheDirectory() const override { return defaultCacheDirectory(variant_); }

  CtcModelLayout layout() const { return layout_; }
  // The pair's mel stage; none in the published layout, whose front end is computed natively.
  const std::shared_ptr<foundation::MLModel>& melSpectrogram() const { return melSpectrogram_; }
  // The pair's encoder, or the published log-probabilities graph.
  const std::shared_ptr<foundation::MLModel>& encoder() const { return encoder_; }
  // The published graph's front end and frame rate.
  const PublishedCtcConfig& publishedConfig() const { return publishedConfig_; }
  const asr::ModelConfiguration& configuration() const { return configuration_; }
  const Vocabulary& vocabulary() const { return vocabulary_; }
  CtcModelVariant variant() const { return variant_; }

 private:
  std::shared_ptr<foundation::MLModel> melSpectrogram_;
  std::shared_ptr<foundation::MLModel> encoder_;
  CtcModelLayout layout_ = CtcModelLayout::pair;
  PublishedCtcConfig publishedConfig_;
  asr::ModelConfiguration configuration_;
  Vocabulary vocabulary_;
  CtcModelVariant variant_;
};

}  // namespace vocalframe::boosting
