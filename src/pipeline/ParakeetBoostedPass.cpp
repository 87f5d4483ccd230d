// The transcription driver's boosted pass: a second recogniser configured with
// the caller's vocabulary, prepared once per vocabulary, whose replacements of
// short single-word terms are checked against a plain pass.

#include <set>

#include "cleanup/TextSupport.h"
#include "foundation/UnicodeText.h"
#include "pipeline/ParakeetTranscriptionCore.h"
#include "pipeline/ParakeetVocabulary.h"
#include "speech/boosting/CustomVocabulary.h"

namespace tavrin::pipeline {

namespace {

using vocalframe::asr::AsrManager;
using vocalframe::asr::AudioSource;
using Level = foundation::DiagnosticLog::Level;

constexpr std::string_view kCategory = "parakeet";
constexpr float kTermWeight = 8.0f;
constexpr const char* kMinSimilarityText = "0.75";

std::string trimmedSpaces(std::string_view text) {
  return std::string(cleanup::text::trimScalars(text, cleanup::text::isSpaceOrTab));
}

// One record per term the tokenizer can spell; none when no term can be spelled.
std::shared_ptr<const vocalframe::boosting::CustomVocabularyContext> makeVocabularyContext(
    const std::vector<std::string>& limited, const vocalframe::boosting::CtcTokenizer& tokenizer) {
  std::vector<vocalframe::boosting::CustomVocabularyTerm> records;
  for (const auto& term : limited) {
    auto ids = tokenizer.encode(term);
    if (ids.empty()) continue;
    auto aliases = vocabulary::aliases(term);
    records.emplace_back(
        term, kTermWeight,
        aliases.empty() ? std::nullopt : std::optional<std::vector<std::string>>(std::move(aliases)),
        std::nullopt, std::move(ids));
  }
  if (records.empty()) return nullptr;
  return std::make_shared<const vocalframe::boosting::CustomVocabularyContext>(std::move(records), 0.5f,
                                                                               -12.0f, 0.75f, 0.54f, 3);
}

std::vector<std::string> appliedHighRiskTerms(const std::vector<std::string>& applied,
                                              const std::vector<std::string>& highRisk) {
  std::vector<std::string> found;
  for (const auto& term : applied)
    for (const auto& risky : highRisk)
      if (foundation::caseFolded(term) == foundation::caseFolded(risky)) {
        found.push_back(term);
        break;
      }
  return found;
}

}  // namespace

std::shared_ptr<AsrManager> ParakeetTranscriptionCore::prepareBoostedManager(
    const std::vector<std::string>& limited, const std::string& signature,
    const vocalframe::asr::AsrModels& models, const VocabularyBoostingResources::Loaded& resources,
    BoostedAttempt& attempt) {
  if (boosted_.manager && boosted_.preparedSignature == signature) return boosted_.manager;
  const auto context = makeVocabularyContext(limited, *resources.tokenizer);
  if (!context) {
    boosted_.manager.reset();
    boosted_.preparedSignature.reset();
    attempt.noUsableTerms = true;
    return nullptr;
  }
  auto manager = std::make_shared<AsrManager>(vocalframe::asr::ASRConfig::defaultConfig());
  manager->initialize(models);
  manager->configureVocabularyBoosting(context, *resources.models, services_.boosting->factory());
  boosted_.manager = manager;
  boosted_.preparedSignature = signature;
  attempt.configuredTermCount = context->termCount();
  return manager;
}

ParakeetTranscriptionCore::BoostedAttempt ParakeetTranscriptionCore::attemptBoosted(
    std::span<const float> samples, const std::vector<std::string>& limited, const std::string& signature,
    AsrManager& base, const vocalframe::asr::AsrModels& models,
    const VocabularyBoostingResources::Loaded& resources) {
  BoostedAttempt attempt;
  try {
    const auto manager = prepareBoostedManager(limited, signature, models, resources, attempt);
    if (!manager) return attempt;
    auto result = manager->transcribe(samples, AudioSource::microphone);
    const auto highRisk = vocabulary::highRiskTerms(limited);
    const auto applied =
        appliedHighRiskTerms(result.ctcAppliedTerms.value_or(std::vector<std::string>{}), highRisk);
    if (applied.empty()) {
      attempt.text = std::string(foundation::trimmed(result.text));
      attempt.result = std::move(result);
      return attempt;
    }
    const auto boostedText = trimmedSpaces(result.text);
    const auto baseText = trimmedSpaces(base.transcribe(samples, AudioSource::microphone).text);
    std::set<std::string> risky;
    for (const auto& term : highRisk) risky.insert(foundation::lowercased(term));
    attempt.text = vocabulary::revertFalsePositiveReplacements(boostedText, baseText, risky,
                                                               vocabulary::kFalsePositiveSimilarity);
    if (attempt.text != boostedText)
      attempt.validation =
          foundation::DiagnosticLog::Metadata{{"engine", configuration_.backendName},
                                              {"boostedText", boostedText},
                                              {"baseText", baseText},
                                              {"validatedText", attempt.text},
                                              {"appliedHighRiskTerms", vocabulary::termListText(applied)}};
    attempt.result = std::move(result);
  } catch (const std::exception& error) {
    attempt.result.reset();
    attempt.validation.reset();
    attempt.fallbackError = error.what();
  }
  return attempt;
}

void ParakeetTranscriptionCore::logBoostedAttempt(const BoostedAttempt& attempt, std::size_t requestedTerms,
                                                  const std::vector<std::string>& limited,
                                                  const std::string& signature) {
  const auto& engine = configuration_.backendName;
  if (attempt.configuredTermCount) {
    lastConfiguredSignature_ = signature;
    lastFallbackSignature_.reset();
    services_.log->log(kCategory, Level::info, "parakeet.vocabulary.configured",
                       "Configured Parakeet final-pass vocabulary boosting",
                       {{"engine", engine},
                        {"boostedTermCount", std::to_string(*attempt.configuredTermCount)},
                        {"excludedShortTerms", vocabulary::termListText(vocabulary::highRiskTerms(limited))},
                        {"minSimilarity", kMinSimilarityText}});
  }
  if (attempt.noUsableTerms)
    services_.log->log(kCategory, Level::warning, "parakeet.vocabulary.empty",
                       "Skipping Parakeet vocabulary boosting because no terms produced usable CTC tokens",
                       {{"engine", engine}, {"termCount", std::to_string(limited.size())}});
  if (attempt.skippedWhileDownloading)
    services_.log->log(kCategory, Level::info, "parakeet.vocabulary.skipped",
                       "Skipping Parakeet vocabulary boosting while the vocabulary model downloads",
                       {{"engine", engine}, {"termCount", std::to_string(limited.size())}});
  if (attempt.fallbackError) {
    lastFallbackSignature_ = signature;
    logFallback(limited.size(), *attempt.fallbackError);
  }
  if (!attempt.result) return;

  const auto& result = *attempt.result;
  lastFallbackSignature_.reset();
  lastConfidence_ = result.confidence;
  logResult(result, true, requestedTerms, limited.size());
  if (result.ctcAppliedTerms && !result.ctcAppliedTerms->empty())
    services_.log->log(
        kCategory, Level::warning, "parakeet.vocabulary.applied",
        "Parakeet vocabulary boosting modified the transcript",
        {{"engine", engine},
         {"signature", signature},
         {"configuredSignature", lastConfiguredSignature_.value_or("")},
         {"minSimilarity", kMinSimilarityText},
         {"text", result.text},
         {"confidence", threeDecimals(result.confidence)},
         {"ctcDetectedTerms",
          vocabulary::termListText(result.ctcDetectedTerms.value_or(std::vector<std::string>{}))},
         {"ctcAppliedTerms", vocabulary::termListText(*result.ctcAppliedTerms)}});
  if (attempt.validation)
    services_.log->log(kCategory, Level::info, "parakeet.vocabulary.validation",
                       "Reverted false-positive vocab replacements", *attempt.validation);
}

}  // namespace tavrin::pipeline
