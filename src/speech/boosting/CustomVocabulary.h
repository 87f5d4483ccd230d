#pragma once
// The boosted vocabulary: the term every boosting component works on, the context
// that carries the terms and their thresholds into the recogniser, the JSON
// configuration file that describes a vocabulary, and the loaders that read a JSON
// or a plain-text vocabulary file, sanitising each term on the way. Plain values;
// any thread. The loaders run synchronously on the calling thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/JsonCoding.h"
#include "speech/asr/VocabularyBoosting.h"
#include "speech/boosting/ContextBiasingConstants.h"
#include "speech/boosting/CtcModels.h"

namespace vocalframe::boosting {

struct CustomVocabularyTerm {
  std::string text;
  std::optional<float> weight;
  std::optional<std::vector<std::string>> aliases;
  std::optional<std::vector<int>> tokenIds;
  std::optional<std::vector<int>> ctcTokenIds;
  // `text` lower-cased in the root locale; derived, never stored.
  std::string textLowercased;

  CustomVocabularyTerm() = default;
  CustomVocabularyTerm(std::string text, std::optional<float> weight = std::nullopt,
                       std::optional<std::vector<std::string>> aliases = std::nullopt,
                       std::optional<std::vector<int>> tokenIds = std::nullopt,
                       std::optional<std::vector<int>> ctcTokenIds = std::nullopt);

  // The ids the spotter and the rescorer use: `ctcTokenIds`, else `tokenIds`.
  const std::optional<std::vector<int>>& searchTokenIds() const {
    return ctcTokenIds ? ctcTokenIds : tokenIds;
  }

  bool operator==(const CustomVocabularyTerm&) const = default;
};

tavrin::foundation::Json tavrinJsonEncode(const CustomVocabularyTerm& term,
                                          tavrin::foundation::JsonEncoder& encoder);
CustomVocabularyTerm tavrinJsonDecode(const tavrin::foundation::Json& json,
                                      tavrin::foundation::JsonDecoder& decoder,
                                      std::type_identity<CustomVocabularyTerm>);

// The root of a JSON vocabulary file.
struct CustomVocabularyConfig {
  std::optional<float> alpha;
  std::vector<CustomVocabularyTerm> terms;
  std::optional<float> minCtcScore;
  std::optional<float> minSimilarity;
  std::optional<float> minCombinedConfidence;
  std::optional<std::int64_t> minTermLength;
};

tavrin::foundation::Json tavrinJsonEncode(const CustomVocabularyConfig& config,
                                          tavrin::foundation::JsonEncoder& encoder);
CustomVocabularyConfig tavrinJsonDecode(const tavrin::foundation::Json& json,
                                        tavrin::foundation::JsonDecoder& decoder,
                                        std::type_identity<CustomVocabularyConfig>);

struct TermValidation {
  std::string sanitized;
  std::vector<std::string> warnings;
};

class CustomVocabularyContext final : public asr::CustomVocabularyContext {
 public:
  explicit CustomVocabularyContext(
      std::vector<CustomVocabularyTerm> terms, float alpha = ContextBiasingConstants::configDefaultAlpha,
      float minCtcScore = ContextBiasingConstants::configDefaultMinCtcScore,
      float minSimilarity = ContextBiasingConstants::configDefaultMinSimilarity,
      float minCombinedConfidence = ContextBiasingConstants::configDefaultMinCombinedConfidence,
      std::int64_t minTermLength = ContextBiasingConstants::configDefaultMinTermLength);

  // A JSON vocabulary file; read and decoding errors are thrown unchanged.
  static CustomVocabularyContext load(const std::filesystem::path& file);
  // A text vocabulary file, one term per line, "term: alias, alias" for aliases.
  static CustomVocabularyContext loadFromSimpleFormat(const std::filesystem::path& file);
  // Loads the CTC models of `variant` (downloading them when missing), reads the text
  // vocabulary file and gives each term its CTC token ids; a term that encodes to no
  // ids is dropped. Every failure is thrown.
  static std::pair<CustomVocabularyContext, CtcModels> loadWithCtcTokens(const std::filesystem::path& file,
                                                                         CtcModelVariant variant,
                                                                         const asr::AsrModelSources& sources);
  // Removes tabs and line breaks when the text holds control characters and lists
  // what may hinder matching (diacritics, digits, unusual characters). Never fails.
  static TermValidation validateTerm(std::string_view text);

  const std::vector<CustomVocabularyTerm>& terms() const { return terms_; }
  float alpha() const { return alpha_; }
  float minCtcScore() const { return minCtcScore_; }
  float minSimilarity() const override { return minSimilarity_; }
  float minCombinedConfidence() const { return minCombinedConfidence_; }
  std::int64_t minTermLength() const { return minTermLength_; }
  std::size_t termCount() const override { return terms_.size(); }

 private:
  std::vector<CustomVocabularyTerm> terms_;
  float alpha_;
  float minCtcScore_;
  float minSimilarity_;
  float minCombinedConfidence_;
  std::int64_t minTermLength_;
};

}  // namespace vocalframe::boosting
